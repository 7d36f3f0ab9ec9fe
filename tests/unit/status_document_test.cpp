// The status document: what it lists (channels, players in STATE_CHANNEL, the winlist's
// top ten, version, uptime, how long a game has run) and what it leaves out (members
// not yet in a channel, hosts), and the escaping of every text a player chooses: the
// output always parses as JSON, is valid UTF-8 and carries no markup byte.
#include "channel/status_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/clock.h"
#include "net/http_request.h"
#include "unit/fixture.h"

namespace {

using nlohmann::json;

class StatusDocumentTest : public ServerStateTest {
 protected:
  json document(std::time_t now) {
    text = status_document(server, now);
    return json::parse(text);  // throws on invalid JSON or invalid UTF-8
  }
  void win(int row, const std::string& name, char kind, std::uint64_t score) {
    WinlistEntry& entry = server.winlist[row];
    entry.set_name(name);
    entry.kind = kind;
    entry.score = score;
    entry.used = 1;
  }
  std::string text;
};

TEST_F(StatusDocumentTest, ListsWhatThePreloginQueriesTellAndNothingMore) {
  server.counters.started = 1000;
  Channel& lobby = channel("lobby");
  lobby.topic = "come and play";
  lobby.maxplayers = 4;
  Channel& arena = channel("arena");
  arena.game_state = GAME_RUNNING;
  arena.game_started = 1500;
  Channel& hall = channel("hall");
  hall.game_state = GAME_PAUSED;
  hall.game_started = 1580;
  hall.game_paused_at = 1590;  // paused ten seconds after its start: its time stands still

  member(lobby, "Ann", 1, {.team = "red", .host = "secret-host.example"});
  member(lobby, "Ted", 2, {.state = STATE_TEAM});  // logged in, no team statement yet
  member(lobby, "???", 0, {.state = STATE_INIT});  // not logged in
  member(arena, "Bob", 1, {.play = PLAY_ACTIVE});
  member(arena, "Cy", 2, {.play = PLAY_LOST});
  // Watchers: counted per channel, listed nowhere, their address shown nowhere.
  ASSERT_NE(watcher("w1", "arena"), nullptr);
  ASSERT_NE(watcher("w2", "arena"), nullptr);
  for (int i = 0; i < 12; ++i) win(i, "name" + std::to_string(i), i % 2 ? 't' : 'p', 100 - i);
  server.winlist[3].used = 0;  // a gap, as a file written elsewhere may hold: passed over

  const json doc = document(1600);
  EXPECT_EQ(doc["version"], "1.13.16");
  EXPECT_EQ(doc["uptime_seconds"], 600);

  const json expected_channels = json::parse(R"([
    {"name":"lobby","id":"lobby","topic":"come and play","players":2,"places":4,"watchers":0,"game":"stopped","game_seconds":0},
    {"name":"arena","id":"arena","topic":"","players":2,"places":6,"watchers":2,"game":"running","game_seconds":100},
    {"name":"hall","id":"hall","topic":"","players":0,"places":6,"watchers":0,"game":"paused","game_seconds":10}])");
  EXPECT_EQ(doc["channels"], expected_channels);

  // Members in member-list order (newest first), STATE_CHANNEL only.
  const json expected_players = json::parse(R"([
    {"nick":"Ann","team":"red","channel":"lobby","channel_id":"lobby","play_state":"none"},
    {"nick":"Cy","team":"","channel":"arena","channel_id":"arena","play_state":"lost"},
    {"nick":"Bob","team":"","channel":"arena","channel_id":"arena","play_state":"playing"}])");
  EXPECT_EQ(doc["players"], expected_players);

  ASSERT_EQ(doc["winlist"].size(), 10u);
  EXPECT_EQ(doc["winlist"][0], json::parse(R"({"name":"name0","kind":"player","score":100})"));
  EXPECT_EQ(doc["winlist"][2], json::parse(R"({"name":"name2","kind":"player","score":98})"));
  EXPECT_EQ(doc["winlist"][3], json::parse(R"({"name":"name4","kind":"player","score":96})"));
  EXPECT_EQ(doc["winlist"][9], json::parse(R"({"name":"name10","kind":"player","score":90})"));

  EXPECT_EQ(text.find("secret-host"), std::string::npos);
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(text.find("Ted"), std::string::npos);
}

TEST_F(StatusDocumentTest, EmptyServerAndAClockThatWentBack) {
  server.counters.started = 5000;
  Channel& arena = channel("arena");
  arena.game_state = GAME_RUNNING;
  arena.game_started = 4000;
  const json doc = document(3000);
  EXPECT_EQ(doc["uptime_seconds"], 0);
  EXPECT_EQ(doc["channels"][0]["game_seconds"], 0);
  EXPECT_EQ(doc["players"], json::array());
  EXPECT_EQ(doc["winlist"], json::array());
}

// A channel's name as shown may not tell it apart (a Latin-1 "caf\xE9" and a UTF-8 "café"
// are two channels that both show as "café"): its id is the name byte for byte, ready for
// a query value, and each player names the same id as its channel.
TEST_F(StatusDocumentTest, ChannelIdsGiveTheNameByteForByte) {
  const std::string names[] = {"caf\xE9", "caf\xC3\xA9", "a+b c&d=e#f%g", "x\xFFy-._~Z9"};
  for (const std::string& name : names) member(channel(name), "p" + std::to_string(name.size()), 1);
  const json doc = document(100);
  ASSERT_EQ(doc["channels"].size(), 4u);
  EXPECT_EQ(doc["channels"][0]["name"], doc["channels"][1]["name"]);
  EXPECT_NE(doc["channels"][0]["id"], doc["channels"][1]["id"]);
  EXPECT_EQ(doc["channels"][2]["id"], "a%2Bb%20c%26d%3De%23f%25g");
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string id = doc["channels"][i]["id"];
    EXPECT_EQ(query_value("channel=" + id, "channel"), names[i]);
    EXPECT_EQ(doc["players"][i]["channel_id"], id);
  }
}

// Every text a player or an operator chooses: the nick, the team, the topic, a winlist
// name. Each must come back as the same characters; a run of bytes from 0x80 up that is
// not valid UTF-8 comes back byte by byte as Windows-1252, as the page shows it in the
// game.
TEST_F(StatusDocumentTest, TextsAreEscapedAndInvalidUtf8IsReadAsWindows1252) {
  struct Case {
    const char* what;
    std::string raw;
    std::string shown;
    std::string in_winlist = "";  // when it differs: the winlist shows names without colour
  } cases[] = {
      {"quotes and backslash", R"(a"b\c')", R"(a"b\c')"},
      {"control bytes", "a\x01\tb\x1b[31m\x7fz", "a\x01\tb\x1b[31m\x7fz"},
      {"colour bytes", "re\x02" "d\x03X\x16", "re\x02" "d\x03X\x16", "redX"},
      {"0xFF", "x\xFFy", "x\xC3\xBFy"},
      {"Latin-1 letter", "caf\xE9", "caf\xC3\xA9"},
      {"UTF-8 letter", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"four-byte UTF-8", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
      // One bad sequence makes its whole run Windows-1252, the good letters in it too.
      {"cut sequence at the end", "\xC3\xA9\xE2\x82", "\xC3\x83\xC2\xA9\xC3\xA2\xE2\x80\x9A"},
      // Runs apart: a UTF-8 name beside a Latin-1 word, each read as what it is.
      {"UTF-8 and Latin-1 words", "Zo\xC3\xAB caf\xE9 \xC3\xA9t\xE9", "Zo\xC3\xAB caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},
      {"0x80 is the euro sign", "\x80", "\xE2\x82\xAC"},
      {"a byte Windows-1252 leaves unassigned", "\x81", "\xC2\x81"},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
      {"markup", "<script>alert(1)</script>&amp;", "<script>alert(1)</script>&amp;"},
      // The page drops colour bytes first: one inside a character does not cut its run.
      {"colour byte inside a UTF-8 letter", "caf\xC3\x05\xA9 \x05\xC3\xA9", "caf\xC3\xA9 \x05\xC3\xA9",
       "caf\xC3\xA9 \xC3\xA9"},
      {"colour byte inside a Latin-1 run", "\xE9\x02\xE9", "\xC3\xA9\x02\xC3\xA9", "\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_server();
    Channel& lobby = channel("lobby");
    lobby.topic = c.raw;
    member(lobby, c.raw, 1, {.team = c.raw});
    win(0, c.raw, 'p', 1);
    json doc;
    ASSERT_NO_THROW(doc = document(100));
    EXPECT_EQ(doc["channels"][0]["topic"], c.shown);
    EXPECT_EQ(doc["players"][0]["nick"], c.shown);
    EXPECT_EQ(doc["players"][0]["team"], c.shown);
    EXPECT_EQ(doc["winlist"][0]["name"], c.in_winlist.empty() ? c.shown : c.in_winlist);
    for (const char byte : text) {
      EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in the text";
      EXPECT_TRUE(byte != '<' && byte != '>' && byte != '&') << text;
    }
  }
}


// The cost of each build is what the microsecond clock advances by during it: a cheap
// document is built anew for every request, a dear one is served again until a hundred
// times its cost has passed, and then built anew with what changed meanwhile.
std::int64_t micros_now = 0;
std::int64_t micros_per_read = 0;
std::int64_t stepping_micros() {
  const std::int64_t now = micros_now;
  micros_now += micros_per_read;
  return now;
}

TEST_F(StatusDocumentTest, ADearDocumentIsServedAgainForAWhileACheapOneNever) {
  set_micros_clock_for_tests(stepping_micros);
  Channel& lobby = channel("lobby");
  const auto topic_in = [](const std::string& body) {
    return json::parse(body)["channels"][0]["topic"].get<std::string>();
  };
  const struct {
    std::int64_t cost_us;
    std::int64_t later_us;  // from the first build to the next request
    bool fresh;
  } cases[] = {
      {STATUS_ALWAYS_FRESH_US - 1, 0, true},
      {10'000, 10'000, false},
      {10'000, 10'000 * STATUS_REBUILD_FACTOR - 1, false},
      {10'000, 10'000 * STATUS_REBUILD_FACTOR, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cost_us) + " us, asked again after " +
                 std::to_string(c.later_us) + " us");
    StatusDocumentCache cache;
    micros_now = 1'000'000;
    micros_per_read = c.cost_us;  // read once before the build and once after
    lobby.topic = "before";
    EXPECT_EQ(topic_in(cache.document(server, 100)), "before");
    lobby.topic = "after";
    micros_now = 1'000'000 + c.later_us;
    EXPECT_EQ(topic_in(cache.document(server, 100)), c.fresh ? "after" : "before");
  }
  set_micros_clock_for_tests(nullptr);
}

}  // namespace
