// A watcher of a game of bots: it arrives while the game runs, and when the game is
// won every bot's field as the watcher's view holds it is the same, cell for cell, as
// a player's view of it (a scripted player that is out from the start and so sees what
// every member sees); the watcher leaves, and the bots play their second game to its
// winner as if nobody had watched. Both views are the client core's own sessions.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/field.h"
#include "client/core/session.h"
#include "client_processes.h"
#include "support/server_harness.h"

using namespace client_e2e;

namespace {

using Clock = std::chrono::steady_clock;

// Sudden death ends a game of bots in a few seconds.
const std::string FAST_GAME_CONF =
    "sd_timeout=2\n"
    "sd_lines_per_add=2\n"
    "sd_secs_between_lines=1\n";

constexpr int BOTS = 3;
constexpr int GAMES = 2;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// "game N: winner NICK (player P)" of each game a bot's output reports.
std::vector<std::string> winners(const std::string& out) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
    found.push_back(line.substr(0, line.find(')') + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

// Players listed by the "listuser" query.
int players_listed() {
  e2e::TestClient query;
  if (!query.connect()) return -1;
  query.send_raw("listuser\n");
  int players = 0;
  for (auto line = query.read_plain_line(); line && *line != "+OK"; line = query.read_plain_line()) {
    ++players;
  }
  return players;
}

// The observer: out at once in every game, so it plays no part but sees every field.
// Hands each message to its session; true once a message starting with `until` has
// arrived (never for an empty `until`).
bool observe(e2e::TestClient& observer, client::Session& view, int own, const std::string& until,
             e2e::Millis limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto message = observer.read_message(e2e::Millis(20));
    if (!message) continue;
    view.receive(*message, now_ms());
    if (message->rfind("newgame ", 0) == 0) observer.send("playerlost " + std::to_string(own));
    if (!until.empty() && message->rfind(until, 0) == 0) return true;
  }
  return false;
}

TEST(WatchGame, AWatcherSeesEveryFieldAsAPlayerDoesAndTheGameGoesOnWithoutIt) {
  e2e::ServerProcess server;
  server.write_file("game.conf", FAST_GAME_CONF);
  server.start_ok();
  std::vector<std::unique_ptr<ChildProcess>> bots;
  for (int i = 1; i <= BOTS; ++i) {
    const std::string name = "bot" + std::to_string(i);
    // Four players start a game: the bots wait for the observer.
    bots.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"--bot", "--games", std::to_string(GAMES), "--min-players", "4",
                                 "--think-ms", "10", "127.0.0.1", name},
        server.path(name + ".out"), server.path(name + ".err")));
  }
  // The observer comes last, so it is never the channel operator.
  ASSERT_TRUE(wait_until([] { return players_listed() == BOTS; }, Millis(10000)));
  e2e::TestClient observer;
  ASSERT_TRUE(observer.connect());
  const int own = observer.join("observer");
  ASSERT_EQ(own, BOTS + 1);
  client::Session player_view("observer", "", 1);
  player_view.receive("playernum " + std::to_string(own), now_ms());
  for (const std::string& message : observer.entry) player_view.receive(message, now_ms());

  // The watcher arrives once the first game runs.
  ASSERT_TRUE(observe(observer, player_view, own, "newgame ", Millis(15000)));
  e2e::TestClient watcher;
  ASSERT_TRUE(watcher.connect_web("", "", "/watch?channel=lineblox"));
  client::Session watcher_view = client::Session::watcher();
  std::vector<std::string> watched;

  // Both follow the game until its winlist, which comes after the winner and the
  // fields the server sends with it.
  bool watcher_done = false;
  bool observer_done = false;
  const auto deadline = Clock::now() + Millis(30000);
  while ((!watcher_done || !observer_done) && Clock::now() < deadline) {
    if (!observer_done) {
      observer_done = observe(observer, player_view, own, "winlist", Millis(20));
    }
    while (!watcher_done) {
      const auto message = watcher.read_message(e2e::Millis(20));
      if (!message) break;
      watched.push_back(*message);
      watcher_view.receive(*message, now_ms());
      watcher_done = message->rfind("winlist", 0) == 0;
    }
  }
  ASSERT_TRUE(watcher_done && observer_done);
  ASSERT_FALSE(watched.empty());
  EXPECT_EQ(watched.front(), "playerjoin 4 observer") << "newest player first";
  int changed = 0;
  for (int n = 1; n <= BOTS; ++n) {
    EXPECT_EQ(client::full_text(watcher_view.player(n).field),
              client::full_text(player_view.player(n).field))
        << "bot number " << n;
    changed += player_view.player(n).field == client::Field{} ? 0 : 1;
  }
  EXPECT_GT(changed, 0) << "the bots' fields held something at the end";

  // The watcher leaves; the second game is played to its winner all the same.
  watcher.close();
  std::vector<std::optional<int>> ended(BOTS);
  const auto game_deadline = Clock::now() + Millis(40000);
  int running = BOTS;
  while (running > 0 && Clock::now() < game_deadline) {
    observe(observer, player_view, own, "", Millis(50));
    running = 0;
    for (int i = 0; i < BOTS; ++i) {
      if (!ended[static_cast<std::size_t>(i)]) {
        ended[static_cast<std::size_t>(i)] = bots[static_cast<std::size_t>(i)]->wait(Millis(0));
      }
      if (!ended[static_cast<std::size_t>(i)]) ++running;
    }
  }
  std::vector<std::vector<std::string>> outputs;
  for (int i = 1; i <= BOTS; ++i) {
    const std::string name = "bot" + std::to_string(i);
    const auto& status = ended[static_cast<std::size_t>(i - 1)];
    ASSERT_TRUE(status.has_value()) << name << " did not finish";
    EXPECT_EQ(*status, 0) << server.read_file(name + ".err");
    const std::string out = server.read_file(name + ".out");
    const std::vector<std::string> won = winners(out);
    ASSERT_EQ(won.size(), 2u) << out;
    EXPECT_EQ(won[0].rfind("game 1: winner ", 0), 0u) << out;
    EXPECT_EQ(won[1].rfind("game 2: winner ", 0), 0u) << out;
    outputs.push_back(won);
  }
  for (const auto& won : outputs) EXPECT_EQ(won, outputs.front()) << "one winner per game";
  observer.close();
}

}  // namespace
