// `lineblox --list` through the real server: the three answers printed as text, and the
// server's reason when it refuses the connection (a full channel). What players type
// reaches the terminal of a listing or a bot without its escape sequences.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>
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

// Bytes that would steer a terminal: 7-bit escapes (ESC, BEL) and the 8-bit CSI, raw or
// written in UTF-8.
bool steers_a_terminal(const std::string& text) {
  for (const std::string_view bad : {"\x1b", "\x07", "\x9b"}) {
    if (text.find(bad) != std::string::npos) return true;
  }
  return false;
}

TEST(ClientList, EscapesFromPlayersReachNoTerminal) {
  e2e::ServerProcess server;
  server.start_ok();
  ChildProcess bot({"--bot", "--min-players", "6", "127.0.0.1", "Robo"}, server.path("bot.out"),
                   server.path("bot.err"));
  LiveClient evil("Evil");
  ASSERT_TRUE(evil.pump_until([&] { return evil.session.player_count() == 2; }, 5000));
  const std::string escapes = "\x1b]0;owned\x07\x1b[2J\x9b" "2J\xc2\x9b" "2J";
  evil.session.say("/topic plain " + escapes);
  evil.session.say("chat " + escapes + " end");
  evil.pump_until([] { return false; }, 300);  // sends both
  ASSERT_TRUE(wait_until(
      [&] { return server.read_file("bot.err").find(" end") != std::string::npos; }, Millis(5000)))
      << server.read_file("bot.err");
  ChildProcess list({"--list", "127.0.0.1"}, server.path("list.out"), server.path("list.err"));
  ASSERT_EQ(list.wait(Millis(5000)), 0) << server.read_file("list.err");
  const std::string listed = server.read_file("list.out");
  EXPECT_NE(listed.find("topic: plain "), std::string::npos) << listed;
  EXPECT_FALSE(steers_a_terminal(listed)) << listed;
  EXPECT_FALSE(steers_a_terminal(server.read_file("bot.err"))) << server.read_file("bot.err");
  ::kill(bot.pid(), SIGTERM);
  EXPECT_TRUE(bot.wait(Millis(5000)).has_value());
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
