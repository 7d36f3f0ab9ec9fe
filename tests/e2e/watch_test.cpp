// Watchers against the real server: the limits and a deleted channel close with their
// codes and reasons (and count in the metrics and the status document), a watcher is in
// no listing, what it sends reaches nobody, the players see how many watch, and
// markup and control bytes in a nick, a team, a topic or chat reach it as bytes, and
// one that stops reading is cut off by the output cap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"
#include "support/websocket_link.h"

using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

// The body of a page of the web port (status or metrics), read until the server closes.
std::string page(const std::string& target) {
  TestClient client;
  if (!client.connect_from("", WEB_PORT)) return "no connection";
  client.send_socket_bytes("GET " + target + " HTTP/1.1\r\nHost: lineblox.local\r\n\r\n");
  if (!client.wait_closed(3000ms)) return "still open";
  const std::size_t at = client.leftover.find("\r\n\r\n");
  return at == std::string::npos ? "" : client.leftover.substr(at + 4);
}

double sample(const std::string& metrics, const std::string& name) {
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  }
  return -1;
}

const std::string WATCHING_ONE = "pline 0 \x0c" "1 watching";
const std::string EMPTY_FIELD(264, '0');

class WatchTest : public ::testing::Test {
 protected:
  void start(const std::string& conf = "") {
    server_.write_file("game.conf", conf);
    ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  }
  // A watcher of `target` ("/watch?..."); the test checks what it gets.
  TestClient& watch(const std::string& query) {
    TestClient& client = watchers_.emplace_back();
    EXPECT_TRUE(client.connect_web("", "", "/watch" + query)) << query;
    return client;
  }
  // The watcher's close once the server ends it: "code reason".
  static std::string close_of(TestClient& watcher) {
    if (!watcher.wait_closed(3000ms)) return "still open";
    return std::to_string(watcher.web()->close_code()) + " " + watcher.web()->close_reason();
  }

  ServerProcess server_;
  Table table_;
  std::deque<TestClient> watchers_;
};

TEST_F(WatchTest, LimitsAndADeletedChannelCloseWithTheirReasons) {
  start("maxchannels=2\nmax_watchers_per_channel=2\nmax_watchers=3\n");
  TestClient& ann = table_.join("ann", "", 1);
  TestClient& bob = table_.join("bob", "", 2);
  bob.send("pline 2 /join #Two");
  ASSERT_TRUE(bob.read_until("playernum 1").has_value());
  table_.settle();

  TestClient& first = watch("?channel=LINEBLOX");  // letter case ignored
  EXPECT_EQ(first.read_message(), "playerjoin 1 ann");
  TestClient& second = watch("?channel=lineblox");
  EXPECT_EQ(second.read_message(), "playerjoin 1 ann");
  EXPECT_EQ(close_of(watch("?channel=lineblox")), "1013 too many watchers on this channel");
  TestClient& on_two = watch("?channel=%54wo");
  EXPECT_EQ(on_two.read_message(), "playerjoin 1 bob");
  EXPECT_EQ(close_of(watch("?channel=Two")), "1013 too many watchers");
  EXPECT_EQ(close_of(watch("?channel=nowhere")), "1008 no such channel");
  EXPECT_EQ(close_of(watch("?channel=%23Two")), "1008 no such channel");
  EXPECT_EQ(close_of(watch("")), "1008 no such channel");

  const std::string metrics = page("/metrics");
  EXPECT_EQ(sample(metrics, "lineblox_watchers"), 3);
  EXPECT_EQ(sample(metrics, "lineblox_refused_total{reason=\"watchers_channel\"}"), 1);
  EXPECT_EQ(sample(metrics, "lineblox_refused_total{reason=\"watchers_server\"}"), 1);
  EXPECT_EQ(sample(metrics, "lineblox_connections{state=\"watching\",transport=\"websocket\"}"), 3);
  EXPECT_EQ(sample(metrics, "lineblox_players"), 2);
  const nlohmann::json status = nlohmann::json::parse(page("/status.json"));
  ASSERT_EQ(status["channels"].size(), 2u);
  EXPECT_EQ(status["channels"][0]["watchers"], 2);
  EXPECT_EQ(status["channels"][1]["watchers"], 1);
  EXPECT_EQ(status["players"].size(), 2u);

  // A watcher that leaves frees its place for the next (its end is handled by the time
  // a later ping of a player is answered).
  first.close();
  table_.sync(ann);
  TestClient& third = watch("?channel=lineblox");
  EXPECT_EQ(third.read_message(), "playerjoin 1 ann");

  // Bob's departure deletes #Two: its watcher is told why; #lineblox's stay.
  bob.close();
  EXPECT_EQ(close_of(on_two), "1001 channel closed");
  EXPECT_FALSE(second.wait_closed(300ms));
}

TEST_F(WatchTest, AWatcherIsNoPlayerAndWhatItSendsReachesNobody) {
  start();
  TestClient& ann = table_.join("ann", "", 1);
  TestClient& watcher = watch("?channel=lineblox");
  EXPECT_EQ(watcher.read_message(), "playerjoin 1 ann");
  EXPECT_EQ(watcher.read_message(), "team 1 ");
  EXPECT_EQ(watcher.read_message(), "f 1 " + EMPTY_FIELD);  // between games: the fields too
  EXPECT_EQ(watcher.read_message(), WATCHING_ONE);
  EXPECT_EQ(table_.sync(ann), (Lines{WATCHING_ONE}));

  // Lines a player would send: none is taken from a watcher.
  watcher.send("pline 1 spoofed");
  watcher.send("pline 0 /join #elsewhere");
  watcher.send("startgame 1 1");
  watcher.send("team 1 evil");
  watcher.send(ping_line("ann"));
  // One line of a connection per pass: five answered pings of a player span five passes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table_.sync(ann), Lines{}) << i;
  // A newcomer takes number 2: the watcher held no number.
  TestClient& bob = table_.join("bob", "", 2);
  EXPECT_EQ(watcher.read_message(), "playerjoin 2 bob");
  EXPECT_EQ(watcher.read_message(), "team 2 ");

  // The listings know two players.
  ann.send("pline 1 /who");
  const Lines who = table_.sync(ann);
  int rows = 0;
  for (const std::string& line : who) rows += line.find("#lineblox") != std::string::npos ? 1 : 0;
  EXPECT_EQ(rows, 2) << who.size();
  TestClient& query = table_.connect();
  query.send_raw("listuser\n");
  EXPECT_EQ(query.read_plain_line()->rfind("\"bob\"", 0), 0u);
  EXPECT_EQ(query.read_plain_line()->rfind("\"ann\"", 0), 0u);
  EXPECT_EQ(query.read_plain_line(), "+OK");

  // The game goes on without it: a start and a win reach it like a player's view.
  ann.send("startgame 1 1");
  table_.sync(ann);
  bob.send("playerlost 2");
  table_.settle();
  const auto ended = watcher.read_until("endgame");
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->front().rfind("newgame ", 0), 0u);
  EXPECT_EQ(ended->back(), "playerlost 2");
  EXPECT_EQ(watcher.read_message(), "playerwon 1");
}

TEST_F(WatchTest, MarkupAndControlBytesReachTheWatcherAsBytes) {
  start();
  const std::string nick = "<img/src=x>&amp;\x7f\xc3\xa9";
  const std::string team = "<b>\x02\x16\x1f</b>";
  TestClient& ann = table_.join(nick, team, 1);
  TestClient& watcher = watch("?channel=lineblox");
  EXPECT_EQ(watcher.read_message(), "playerjoin 1 " + nick);
  EXPECT_EQ(watcher.read_message(), "team 1 " + team);
  EXPECT_EQ(watcher.read_message(), "f 1 " + EMPTY_FIELD);
  EXPECT_EQ(watcher.read_message(), WATCHING_ONE);

  const std::string topic = "<script>x</script>\x03\x01&lt;";
  ann.send("pline 1 /topic " + topic);
  ann.send("pline 1 <i>\x05\x1b[31m&#x3c;");
  table_.sync(ann);
  EXPECT_EQ(watcher.read_message(), "pline 0 \x0c" + nick +
                                        "\x04\x0c changes the channel topic to " + topic);
  EXPECT_EQ(watcher.read_message(), "pline 1 \x04<i>\x05\x1b[31m&#x3c;");
}

// A watcher that stops reading is cut off by the same output cap as a player, while
// the player and a watcher that reads go on and miss nothing.
TEST_F(WatchTest, AWatcherThatStopsReadingIsCutOffByTheOutputCap) {
  start("max_pending_output=65536\n");
  TestClient& ann = table_.join("ann", "", 1);
  TestClient& deaf = watch("?channel=lineblox");
  TestClient& reader = watch("?channel=lineblox");
  ASSERT_TRUE(reader.read_until("team 1 ").has_value());
  // Well over the cap and what the two ends' buffers hold, in rounds the reader reads
  // as they come.
  constexpr int ROUNDS = 40;
  constexpr int LINES = 50;
  const std::string text(500, 'x');
  int plines = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < LINES; ++i) ann.send("pline 1 " + text);
    const std::string last = "end of round " + std::to_string(round);
    ann.send("pline 1 " + last);
    // The others read a player's chat with the plain attribute before it.
    const auto got = reader.read_until("pline 1 \x04" + last, 5000ms);
    ASSERT_TRUE(got.has_value()) << round;
    for (const std::string& line : *got) plines += line == "pline 1 \x04" + text ? 1 : 0;
  }
  EXPECT_EQ(plines, ROUNDS * LINES);
  EXPECT_TRUE(server_.wait_for_log(": peer stopped reading - Closing\n", 5000ms));
  EXPECT_TRUE(deaf.wait_closed(5000ms));
  EXPECT_FALSE(reader.wait_closed(100ms));
  // The player is still in: a newcomer meets it.
  TestClient& bob = table_.join("bob", "", 2);
  ann.send("pline 1 still here");
  EXPECT_TRUE(bob.read_until("pline 1 \x04still here", 3000ms).has_value());
}

}  // namespace
