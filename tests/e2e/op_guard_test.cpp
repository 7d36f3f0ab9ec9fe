// /op guessing seen from outside: after a wrong password the address waits, the right
// password is refused meanwhile, also from a new connection, and works once the delay
// has passed; the attempts inside the delay leave no log entries.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/server_harness.h"

using namespace e2e;

namespace {

const std::string REFUSED = "pline 0 Invalid Password! (Attempt logged)";
const std::string GRANTED = "pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP";

// The answer to one /op from player `number`.
std::string op(TestClient& client, int number, const std::string& password) {
  client.send("pline " + std::to_string(number) + " /op " + password);
  const auto answer = client.read_message();
  return answer ? *answer : "(nothing)";
}

TEST(OpGuessing, DelayHoldsTheAddressAcrossAReconnectThenTheRightPasswordWorks) {
  ServerProcess server;
  server.write_file("game.secure", "op_password=secret\n");
  ASSERT_NO_FATAL_FAILURE(server.start_ok());
  TestClient guesser;
  ASSERT_TRUE(guesser.connect());
  ASSERT_EQ(guesser.join("guesser"), 1);
  EXPECT_EQ(op(guesser, 1, "wrong"), REFUSED);
  const auto failed_at = std::chrono::steady_clock::now();

  // A new connection from the same address (opened before the first one closes, so it
  // is not even on the same descriptor) inherits the delay.
  TestClient again;
  ASSERT_TRUE(again.connect());
  ASSERT_EQ(again.join("again"), 2);
  guesser.close();
  ASSERT_TRUE(again.read_until("playerleave 1"));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(op(again, 2, "secret"), REFUSED) << i;
  ASSERT_LT(std::chrono::steady_clock::now() - failed_at, 2s) << "too slow to test the delay";

  // The first delay is 2 s, counted in whole seconds: checked again after 3 s at most.
  std::this_thread::sleep_until(failed_at + 3100ms);
  EXPECT_EQ(op(again, 2, "secret"), GRANTED);
  const std::string log = server.read_file("game.log");
  const std::string failure = "Failed attempt to gain OP status\n";
  EXPECT_NE(log.find(failure), std::string::npos);
  EXPECT_EQ(log.find(failure), log.rfind(failure)) << "one failure, one entry";
  EXPECT_NE(log.find("#lineblox-again authenticated successfully for op status\n"),
            std::string::npos);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
