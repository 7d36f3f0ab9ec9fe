// The in-channel game protocol against the real server: each relay rule with what
// every member does and does not receive, a whole game won by a team, pause and
// resume, a departure that ends a game, idle time-outs and sudden death.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

const std::string TIMED_OUT = "pline 0 \x14You have timed out! Disconnecting!";
const std::string SD_ANNOUNCE = "gmsg Time's up! It's SUDDEN DEATH MODE!";

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const std::string DEFAULT_NEWGAME =
    "newgame 0 1 2 1 1 1 18 " + repeat('3', 14) + repeat('5', 14) + repeat('2', 15) +
    repeat('4', 14) + repeat('6', 14) + repeat('7', 14) + repeat('1', 15) + " " + repeat('1', 32) +
    repeat('2', 18) + "3" + repeat('4', 11) + repeat('5', 3) + repeat('6', 14) + "7" +
    repeat('8', 6) + repeat('9', 14) + " 1 1";

std::string empty_field(int player) {
  return "f " + std::to_string(player) + " " + repeat('0', 264);
}

class GameE2E : public ::testing::Test {
 protected:
  void start(const std::string& game_conf = "") {
    if (!game_conf.empty()) server.write_file("game.conf", game_conf);
    server.start_ok();
  }
  // Joins the next player (numbers are given out in joining order) and lets every
  // member take in the news of the arrival.
  TestClient& join(const std::string& nick, const std::string& team = "") {
    return table.join(nick, team, static_cast<int>(table.seated().size()) + 1);
  }

  ServerProcess server;
  Table table;
};

TEST_F(GameE2E, ChatLinesReachTheRightMembers) {
  start();
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  TestClient& c = join("Carol");

  for (const char* line :
       {"pline 1 hello", "pline 2 spoofed", "PLINE 1 loud", "pline 1    ", "plineact 1 waves",
        "plineact 3 waves", "gmsg <Alice> t", "gmsg <Alice> hi", "gmsg hello all", "f 1 !33",
        "f 2 !33", "lvl 1 5", "sb 0 cs 1", "dance 1 2", "pline 1 /nosuchcommand", "team 1 Red"}) {
    a.send(line);
  }
  const Messages to_others = {"pline 1 \x04hello", "pline 1 \x04loud", "plineact 1 waves",
                              "gmsg <Alice> hi",   "gmsg hello all",   "f 1 !33",
                              "team 1 Red"};
  // Alice's own ping among the lines is answered first, to her alone.
  EXPECT_EQ(a.read_until(PONG), Messages{});
  EXPECT_EQ(table.sync(a), (Messages{"gmsg <Alice> hi", "gmsg hello all",
                                     "pline 0 \x14Invalid /COMMAND!"}));
  EXPECT_EQ(table.sync(b), to_others);
  EXPECT_EQ(table.sync(c), to_others);
  EXPECT_TRUE(server.wait_for_log(" #lineblox-Alice - Invalid Command - dance 1 2\n"));
}

TEST_F(GameE2E, GameLinesNeedARunningGameAndReachTheRightMembers) {
  start();
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  TestClient& c = join("Carol");
  a.send("startgame 1 1");
  table.settle();

  for (const char* line :
       {"lvl 2 7", "lvl 1 7", "sb 0 cs 2", "sb 1 a 3", "sb 0 cs", "team 2 Blue"}) {
    b.send(line);
  }
  EXPECT_EQ(table.sync(b), (Messages{"lvl 2 7"}));
  EXPECT_EQ(table.sync(a), (Messages{"lvl 2 7", "sb 0 cs 2"}));
  EXPECT_EQ(table.sync(c), (Messages{"lvl 2 7", "sb 0 cs 2"}));

  // The stored field follows the updates: a newcomer during the game is shown it.
  a.send("f 1 '3H");
  EXPECT_EQ(b.read_message(), "f 1 '3H");
  std::string field = repeat('0', 264);
  field[21 * 12] = 'a';
  TestClient& d = table.enter("Dan", "", 4);
  EXPECT_NE(std::find(d.entry.begin(), d.entry.end(), "f 1 " + field), d.entry.end());
}

TEST_F(GameE2E, WholeGameWonByATeamIsCreditedAndStored) {
  start();
  TestClient& a = join("Alice", "RED");
  TestClient& b = join("Bob", "Red");
  TestClient& c = join("Carol");

  // Members are handled newest first: Carol, Bob, Alice.
  a.send("startgame 1 1");
  Heard heard = table.settle();
  EXPECT_EQ(heard[c], (Messages{DEFAULT_NEWGAME, empty_field(2), empty_field(1)}));
  EXPECT_EQ(heard[b], (Messages{empty_field(3), DEFAULT_NEWGAME, empty_field(1)}));
  EXPECT_EQ(heard[a], (Messages{empty_field(3), empty_field(2), DEFAULT_NEWGAME}));

  // Red and RED are one side; Bob opens it in member-list order and wins for it.
  c.send("playerlost 3");
  const std::string won = "pline 0 ---- Team Red\x04 WON ----";
  heard = table.settle();
  EXPECT_EQ(heard[c], (Messages{"endgame", "playerwon 2", empty_field(2), empty_field(1), won,
                                "winlist tRed;3"}));
  EXPECT_EQ(heard[b], (Messages{"playerlost 3", "endgame", "playerwon 2", empty_field(3),
                                empty_field(1), won, "winlist tRed;3"}));
  EXPECT_EQ(heard[a], (Messages{"playerlost 3", "endgame", "playerwon 2", empty_field(3),
                                empty_field(2), won, "winlist tRed;3"}));

  const std::string image = server.read_file("game.winlist");
  ASSERT_EQ(image.size(), 4800u);
  EXPECT_EQ(image.substr(0, 5), std::string("tRed\0", 5));
  EXPECT_EQ(image.substr(32, 9), std::string("\x03\0\0\0\0\0\0\0\x01", 9));
  EXPECT_EQ(image[48 + 40], '\0');  // row 1 empty

  // The next game starts from the stored table; nothing is credited twice.
  a.send("startgame 1 1");
  table.settle();
  a.send("startgame 0 1");
  EXPECT_EQ(table.sync(a), Messages{"endgame"});
  EXPECT_EQ(table.sync(c), Messages{"endgame"});
  EXPECT_EQ(server.read_file("game.winlist"), image);
}

// game.winlist edited while the server runs counts from the next start: the win is
// credited on top of the edited rows, and the stored file follows.
TEST_F(GameE2E, WinlistEditedWhileRunningIsReloadedAtTheStart) {
  start();
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  std::string image(4800, '\0');
  image.replace(0, 6, "tBlue\0", 6);
  image[32] = 7;
  image[40] = 1;
  image.replace(48, 7, "palice\0", 7);
  image[48 + 32] = 5;
  image[48 + 40] = 1;
  server.write_file("game.winlist", image);

  a.send("startgame 1 1");
  table.settle();
  b.send("playerlost 2");
  const Messages got = table.sync(b);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "winlist palice;8 tBlue;7");
  std::string stored = image;
  stored.replace(0, 48, image.substr(48, 48));
  stored.replace(48, 48, image.substr(0, 48));
  stored[32] = 8;
  EXPECT_EQ(server.read_file("game.winlist"), stored);
}

TEST_F(GameE2E, PauseHoldsLevelsUntilResumed) {
  start();
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  a.send("startgame 1 1");
  table.settle();

  a.send("pause 1 1");
  EXPECT_EQ(a.read_message(), "pause 1");
  EXPECT_EQ(b.read_message(), "pause 1");
  b.send("lvl 2 3");
  b.send("startgame 0 2");
  a.send("startgame 0 1");  // a paused game cannot be stopped
  const Heard quiet = table.settle();
  EXPECT_EQ(quiet[a], Messages{});
  EXPECT_EQ(quiet[b], Messages{});
  a.send("pause 0 1");
  EXPECT_EQ(b.read_message(), "pause 0");
  b.send("lvl 2 3");
  EXPECT_EQ(table.sync(b), (Messages{"lvl 2 3"}));
  EXPECT_EQ(table.sync(a), (Messages{"pause 0", "lvl 2 3"}));
  EXPECT_TRUE(server.wait_for_log(" #lineblox-Alice pauses game\n"));
}

TEST_F(GameE2E, DepartureOfTheLastOpponentEndsTheGame) {
  start();
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  a.send("startgame 1 1");
  table.settle();
  b.close();
  // The departure is seen when it comes; from then on the barrier holds.
  EXPECT_EQ(a.read_until("playerleave 2"), Messages{});
  EXPECT_EQ(table.sync(a), Messages{"endgame"});
  a.send("lvl 1 4");  // the game is over
  EXPECT_EQ(table.sync(a), Messages{});
}

// Two seconds rather than one: a tick between connecting and the team statement
// must not end the client before it is in the channel.
TEST_F(GameE2E, IdleClientTimesOut) {
  start("timeout_outgame=2\n");
  TestClient& a = join("Alice");
  auto before = a.read_until(TIMED_OUT, 3500ms);
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(before->empty());
  EXPECT_TRUE(a.wait_closed());
  EXPECT_TRUE(server.wait_for_log(" #lineblox-Alice: Timed out!\n"));
}

// A pause twice as long as the in-game limit drops nobody: the players cannot send
// anything that counts while paused. Once the game runs again, a silent player times
// out as before.
TEST_F(GameE2E, PauseLongerThanTheIdleLimitDropsNobody) {
  start("timeout_ingame=2\n");
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  a.send("startgame 1 1");
  table.settle();
  a.send("pause 1 1");
  EXPECT_EQ(a.read_message(), "pause 1");
  EXPECT_EQ(b.read_message(), "pause 1");

  EXPECT_TRUE(b.silent(4500ms));  // not a word from anybody for twice the limit
  EXPECT_TRUE(a.silent(100ms));
  const Heard still_here = table.settle();
  EXPECT_EQ(still_here[a], Messages{});
  EXPECT_EQ(still_here[b], Messages{});

  a.send("pause 0 1");
  EXPECT_EQ(b.read_message(), "pause 0");
  auto before = b.read_until(TIMED_OUT, 3500ms);
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(b.wait_closed());
  EXPECT_TRUE(server.wait_for_log(" #lineblox-Bob: Timed out!\n"));
}

TEST_F(GameE2E, SuddenDeathAnnouncesAddsLinesAndHoldsWhilePaused) {
  start("sd_timeout=1\nsd_secs_between_lines=1\nsd_lines_per_add=2\n");
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  a.send("startgame 1 1");
  ASSERT_TRUE(a.read_until(DEFAULT_NEWGAME).has_value());
  ASSERT_TRUE(b.read_until(DEFAULT_NEWGAME).has_value());

  for (TestClient* client : {&a, &b}) EXPECT_TRUE(client->read_until(SD_ANNOUNCE).has_value());

  // Paused right after the announcement: the lines wait for the resume.
  a.send("pause 1 1");
  for (TestClient* client : {&a, &b}) {
    const auto before = client->read_until("pause 1");
    ASSERT_TRUE(before.has_value());
    for (const std::string& message : *before) EXPECT_EQ(message, "sb 0 a 0");
  }
  // The server's own sudden-death clock is what is tested here: the wait lets a step
  // fall due, and the barrier then shows that none was sent.
  std::this_thread::sleep_for(1100ms);
  const Heard paused = table.settle();
  EXPECT_EQ(paused[a], Messages{});
  EXPECT_EQ(paused[b], Messages{});

  a.send("pause 0 1");
  for (TestClient* client : {&a, &b}) {
    EXPECT_EQ(client->read_message(), "pause 0");
    EXPECT_EQ(client->read_message(1500ms), "sb 0 a 0");
    EXPECT_EQ(client->read_message(), "sb 0 a 0");
  }
  // Two lines per step, no more (the next step is a second away).
  EXPECT_EQ(table.sync(a), Messages{});
}

// A huge setting is held to 1000 lines per member and step.
TEST_F(GameE2E, SuddenDeathStepSendsAtMostAThousandLinesPerMember) {
  start("sd_timeout=1\nsd_secs_between_lines=1\nsd_lines_per_add=100000\n");
  TestClient& a = join("Alice");
  TestClient& b = join("Bob");
  a.send("startgame 1 1");
  for (TestClient* client : {&a, &b}) {
    ASSERT_TRUE(client->read_until(DEFAULT_NEWGAME).has_value());
    ASSERT_TRUE(client->read_until(SD_ANNOUNCE, 3s).has_value());
  }
  for (TestClient* client : {&a, &b}) {
    ASSERT_EQ(client->read_message(3s), "sb 0 a 0");
    // The rest of the step arrives at once, before the answer to a ping sent after its
    // first line; the next step is a second away.
    const Messages step = table.sync(*client);
    EXPECT_EQ(step.size(), 999u);
    EXPECT_EQ(std::count(step.begin(), step.end(), "sb 0 a 0"), 999);
  }
}

}  // namespace
