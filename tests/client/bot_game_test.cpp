// Six bots in one channel play a complete game: every bot reports the same winner, the
// server's winlist credits it, --list shows it, and the server's log holds no line it
// rejected from them. Sudden death in the game.conf keeps a game to a few seconds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_processes.h"
#include "support/server_harness.h"

using namespace client_e2e;

namespace {

const std::string FAST_GAME_CONF =
    "verbose=10\n"
    "sd_timeout=2\n"
    "sd_lines_per_add=2\n"
    "sd_secs_between_lines=1\n";

constexpr int BOTS = 6;

TEST(BotGame, SixBotsPlayAGameToItsWinner) {
  e2e::ServerProcess server;
  server.write_file("game.conf", FAST_GAME_CONF);
  server.start_ok();
  std::vector<std::unique_ptr<ChildProcess>> bots;
  for (int i = 1; i <= BOTS; ++i) {
    const std::string name = "bot" + std::to_string(i);
    bots.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"--bot", "--games", "1", "--min-players", "6", "--think-ms", "10",
                                 "127.0.0.1", name},
        server.path(name + ".out"), server.path(name + ".err")));
  }
  std::string winner_line;
  for (int i = 1; i <= BOTS; ++i) {
    const std::string name = "bot" + std::to_string(i);
    const auto status = bots[static_cast<std::size_t>(i - 1)]->wait(Millis(30000));
    ASSERT_TRUE(status.has_value()) << name << " did not finish";
    EXPECT_EQ(*status, 0) << server.read_file(name + ".err");
    const std::string out = server.read_file(name + ".out");
    ASSERT_EQ(out.rfind("game 1: winner ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line per game";
    const std::string winner = out.substr(0, out.find(')') + 1);
    if (winner_line.empty()) winner_line = winner;
    EXPECT_EQ(winner, winner_line) << "every bot saw the same winner";
  }
  // "game 1: winner botN (player P)"
  const std::string prefix = "game 1: winner ";
  const std::string winner =
      winner_line.substr(prefix.size(), winner_line.find(" (") - prefix.size());

  e2e::TestClient query;
  ASSERT_TRUE(query.connect());
  query.send_raw("getwinlist\n");
  EXPECT_EQ(query.read_plain_line(), "\"" + winner + "\" p 3");
  EXPECT_EQ(query.read_plain_line(), "+OK");
  query.close();

  ChildProcess list({"--list", "127.0.0.1"}, server.path("list.out"), server.path("list.err"));
  ASSERT_EQ(list.wait(Millis(5000)), 0);
  EXPECT_NE(server.read_file("list.out").find("3  player " + winner), std::string::npos)
      << server.read_file("list.out");

  const std::string log = server.read_file("game.log");
  EXPECT_NE(log.find("started the game"), std::string::npos);
  EXPECT_EQ(log.find("Invalid Command"), std::string::npos);
  EXPECT_EQ(log.find("Bailout"), std::string::npos);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
