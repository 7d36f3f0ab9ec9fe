// `lineblox --list` through the real server: the three answers printed as text, and the
// server's reason when it refuses the connection (a full channel).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_processes.h"
#include "live_client.h"
#include "support/server_harness.h"

using namespace client_e2e;

namespace {

TEST(ClientList, PrintsTheAnswersAndTheReasonOfARefusal) {
  e2e::ServerProcess server;
  server.start_ok();
  std::vector<std::unique_ptr<LiveClient>> players;
  for (int i = 1; i <= 6; ++i) {
    players.push_back(std::make_unique<LiveClient>("p" + std::to_string(i)));
    ASSERT_TRUE(players.back()->pump_until([&] { return players.back()->session.in_channel(); }));
    if (i == 5) {
      ChildProcess list({"--list", "127.0.0.1"}, server.path("list.out"), server.path("list.err"));
      ASSERT_EQ(list.wait(Millis(5000)), 0) << server.read_file("list.err");
      const std::string out = server.read_file("list.out");
      EXPECT_NE(out.find("  #lineblox        5/6 players, priority 50, game stopped\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("Players online:\n  p5 "), std::string::npos) << out;
      EXPECT_NE(out.find("Winlist:\n  (empty)\n"), std::string::npos) << out;
    }
  }
  ChildProcess list({"--list", "127.0.0.1"}, server.path("full.out"), server.path("full.err"));
  EXPECT_EQ(list.wait(Millis(5000)), 1);
  EXPECT_EQ(server.read_file("full.err"), "lineblox: refused by the server: Server is Full!\n");
  EXPECT_EQ(server.read_file("full.out"), "");
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
