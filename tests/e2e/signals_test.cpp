// Signals and crash leftovers seen from outside: SIGHUP reads game.conf and
// game.secure again and the server lives on; SIGINT ends it as cleanly as SIGTERM;
// temporary files of interrupted rewrites are removed at start, and nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/server_harness.h"

using namespace e2e;

namespace {

// The listchan answer, one string, up to and including "+OK\n".
std::string listchan(TestClient& client) {
  client.send_raw("listchan\n");
  std::string answer;
  while (auto line = client.read_plain_line()) {
    answer += *line + "\n";
    if (*line == "+OK") break;
  }
  return answer;
}

int hang_ups(const std::string& log) {
  int n = 0;
  for (std::size_t at = 0; (at = log.find("Got HUP Signal", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(Signals, HangUpReadsTheConfigurationAgainAndTheServerLivesOn) {
  ServerProcess server;
  ASSERT_NO_FATAL_FAILURE(server.start_ok());
  TestClient player;
  ASSERT_TRUE(player.connect());
  ASSERT_EQ(player.join("stays"), 1);

  server.write_file("game.conf", server.read_file("game.conf") + "[hangup]\npriority=70\n");
  server.write_file("game.secure", "op_password=after\n");
  ::kill(server.daemon_pid(), SIGHUP);
  ASSERT_TRUE(server.wait_for_log(" Got HUP Signal - Read game.conf and game.secure again\n"));
  // A second hang-up is served like the first.
  ::kill(server.daemon_pid(), SIGHUP);
  for (int i = 0; i < 300 && hang_ups(server.read_file("game.log")) < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(hang_ups(server.read_file("game.log")), 2);

  EXPECT_TRUE(server.daemon_running());
  TestClient asker;
  ASSERT_TRUE(asker.connect());
  EXPECT_NE(listchan(asker).find("\"hangup\" \"\" 0 6 70 1\n"), std::string::npos);
  // The player was never disturbed.
  player.send("pline 1 /op after");
  EXPECT_EQ(player.read_message(),
            std::string("pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP"));
  EXPECT_EQ(server.stop(), 0);
}

TEST(Signals, InterruptEndsTheServerLikeTerm) {
  ServerProcess server;
  ASSERT_NO_FATAL_FAILURE(server.start_ok());
  TestClient player;
  ASSERT_TRUE(player.connect());
  ASSERT_EQ(player.join("leaver"), 1);
  EXPECT_EQ(server.stop(SIGINT), 0);  // exit 0, pid file removed: checked by stop
  EXPECT_NE(server.read_file("game.log").find(" Got TERM Signal - Quitting\n"), std::string::npos);
  EXPECT_NE(server.read_file("game.log").find(" Lost telnet connection from "),
            std::string::npos);
  EXPECT_TRUE(server.file_exists("game.winlist"));
  EXPECT_TRUE(player.wait_closed());
}

TEST(Signals, StartRemovesTheLeftoversOfInterruptedRewritesAndLogsEach) {
  ServerProcess server;
  const std::string leftovers[] = {".game.conf.new.4242.0", ".game.winlist.new.4242.3",
                                   ".game.conf.new.77.99"};
  for (const std::string& name : leftovers) server.write_file(name, "half a file");
  server.write_file(".game.conf.new.mine", "keep");
  server.write_file(".game.ban.new.1.1", "keep");
  ASSERT_NO_FATAL_FAILURE(server.start_ok());
  const std::string log = server.read_file("game.log");
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(server.file_exists(name)) << name;
    EXPECT_NE(log.find(" Removed leftover temporary file " + name + "\n"), std::string::npos)
        << name;
  }
  EXPECT_TRUE(server.file_exists(".game.conf.new.mine"));
  EXPECT_TRUE(server.file_exists(".game.ban.new.1.1"));
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
