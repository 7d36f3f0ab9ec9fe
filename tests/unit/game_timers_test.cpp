// The one-second timer driven by direct calls: idle time-outs (with removals that
// delete channels in the middle of the walk) and sudden death, held while paused.
#include <gtest/gtest.h>

#include "channel/timers.h"
#include "game/relay.h"
#include "unit/fixture.h"

namespace {

const std::string TIMED_OUT = "pline 0 \x14You have timed out! Disconnecting!";

class TimersTest : public ServerStateTest {};

TEST_F(TimersTest, IdleClientIsToldClosedAndRemoved) {
  Channel& keep = server.world.create_channel("keep");
  keep.persistant = true;
  Client& quiet = member(keep, "Quiet", 1, {.host = "localhost"});
  quiet.idle_left = 2;

  run_timers(server);
  EXPECT_EQ(quiet.idle_left, 1);
  EXPECT_TRUE(received("Quiet").empty());

  run_timers(server);
  EXPECT_EQ(received("Quiet"), std::vector<std::string>{TIMED_OUT});
  EXPECT_TRUE(closed("Quiet"));
  EXPECT_EQ(count_members(keep), 0);
  EXPECT_EQ(log_count("#keep-Quiet: Timed out!\n"), 1);
  EXPECT_EQ(log_count("#keep-Quiet Lost telnet connection from localhost\n"), 1);
}

// Channel b's only member times out and takes b with it; the members before and
// after, in the same channel and in others, are counted down exactly once.
TEST_F(TimersTest, EveryClientCountedOnceWhileRemovalsDeleteChannels) {
  Channel& a = server.world.create_channel("a");
  Client& a_last = member(a, "a2", 2);
  Client& a_first = member(a, "a1", 1);
  Channel& b = server.world.create_channel("b");
  Client& b_only = member(b, "b1", 1, {.state = STATE_INIT});
  Channel& c = server.world.create_channel("c");
  Client& c_last = member(c, "c3", 3, {.state = STATE_TEAM});  // times out, channel stays
  Client& c_mid = member(c, "c2", 2);
  Client& c_first = member(c, "c1", 1);  // times out first
  Channel& d = server.world.create_channel("d");
  Client& d_only = member(d, "d1", 1);

  for (Client* client : {&a_first, &a_last, &c_mid, &d_only}) client->idle_left = 5;
  for (Client* client : {&b_only, &c_first, &c_last}) client->idle_left = 1;

  run_timers(server);

  EXPECT_EQ(a_first.idle_left, 4);
  EXPECT_EQ(a_last.idle_left, 4);
  EXPECT_EQ(c_mid.idle_left, 4);
  EXPECT_EQ(d_only.idle_left, 4);
  ASSERT_EQ(server.world.count_channels(), 3);
  EXPECT_EQ(server.world.channel_at(1), &a);
  EXPECT_EQ(server.world.channel_at(2), &c);
  EXPECT_EQ(server.world.channel_at(3), &d);
  ASSERT_EQ(count_members(c), 1);
  server.world.free_departed_clients();  // as at the end of the pass
  ASSERT_EQ(c.members().size(), 1u);
  EXPECT_EQ(c.members().front().get(), &c_mid);
  for (const char* gone : {"b1", "c1", "c3"}) {
    EXPECT_EQ(received(gone), std::vector<std::string>{TIMED_OUT}) << gone;
    EXPECT_TRUE(closed(gone)) << gone;
  }
  // c2 saw c1 leave; c3 was never announced (still stating its team).
  EXPECT_EQ(received(c_mid), std::vector<std::string>{"playerleave 1"});
}

TEST_F(TimersTest, NegativeNeverTimesOutAndZeroTimesOutOnTheNextTick) {
  Channel& channel = server.world.create_channel("lineblox");
  Client& never = member(channel, "Never", 2);
  never.idle_left = -1;
  Client& now = member(channel, "Now", 1);
  now.idle_left = 0;

  run_timers(server);
  EXPECT_TRUE(closed("Now"));
  for (int i = 0; i < 5; ++i) run_timers(server);
  EXPECT_EQ(never.idle_left, -1);
  EXPECT_EQ(count_members(channel), 1);
}

// A pause holds the idle count of the players still in the game for as long as it
// lasts; the members not playing count down as always, and once the game runs again
// a silent player times out as before.
TEST_F(TimersTest, PauseHoldsThePlayersIdleCountButNotTheOthers) {
  Channel& channel = server.world.create_channel("lineblox");
  channel.game_state = GAME_PAUSED;
  Client& watcher = member(channel, "Watcher", 3, {.play = PLAY_LOST, .idle_left = 3});
  Client& player = member(channel, "Player", 2, {.play = PLAY_ACTIVE, .idle_left = 2});
  member(channel, "Op", 1, {.play = PLAY_ACTIVE, .idle_left = 5});

  for (int second = 0; second < 4; ++second) run_timers(server);  // twice the limit
  EXPECT_EQ(player.idle_left, 2);
  EXPECT_FALSE(closed("Player"));
  EXPECT_FALSE(closed("Op"));
  EXPECT_EQ(received("Watcher"), std::vector<std::string>{TIMED_OUT});
  EXPECT_TRUE(closed("Watcher"));
  EXPECT_EQ(watcher.state(), STATE_GONE);

  channel.game_state = GAME_RUNNING;  // resumed
  run_timers(server);
  EXPECT_EQ(player.idle_left, 1);
  run_timers(server);
  EXPECT_EQ(received("Player"), (std::vector<std::string>{"playerleave 3", TIMED_OUT}));
  EXPECT_TRUE(closed("Player"));
}

class SuddenDeathTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    channel = &server.world.create_channel("lineblox");
    channel->settings.sd_timeout = 2;
    channel->settings.sd_secs_between_lines = 2;
    channel->settings.sd_lines_per_add = 3;
    channel->settings.sd_message = "Hurry!";
    waiting = &member(*channel, "Wait", 3, {.state = STATE_TEAM});
    p2 = &member(*channel, "Bob", 2);
    p1 = &member(*channel, "Alice", 1);
    say(*p1, "startgame 1 1");
    received(*p1);
    received(*p2);
  }

  Channel* channel = nullptr;
  Client* p1 = nullptr;
  Client* p2 = nullptr;
  Client* waiting = nullptr;
};

TEST_F(SuddenDeathTest, AnnouncesThenAddsLinesAndHoldsWhilePaused) {
  const std::vector<std::string> lines(3, "sb 0 a 0");
  run_timers(server);
  EXPECT_TRUE(received(*p1).empty());
  run_timers(server);
  EXPECT_EQ(received(*p1), std::vector<std::string>{"gmsg Hurry!"});
  EXPECT_EQ(received(*p2), std::vector<std::string>{"gmsg Hurry!"});
  EXPECT_EQ(channel->sd_phase, SD_ADDING);

  run_timers(server);
  EXPECT_TRUE(received(*p1).empty());
  say(*p1, "pause 1 1");
  EXPECT_EQ(received(*p1), std::vector<std::string>{"pause 1"});
  EXPECT_EQ(received(*p2), std::vector<std::string>{"pause 1"});
  for (int i = 0; i < 5; ++i) run_timers(server);
  EXPECT_TRUE(received(*p1).empty());
  EXPECT_EQ(channel->sd_countdown, 1);

  say(*p1, "pause 0 1");
  received(*p1);
  received(*p2);
  run_timers(server);
  EXPECT_EQ(received(*p1), lines);
  EXPECT_EQ(received(*p2), lines);
  run_timers(server);
  run_timers(server);
  EXPECT_EQ(received(*p2), lines);
  EXPECT_TRUE(received(*waiting).empty());
}

// Members who are not in the game (entered during it, or lost) get every step too.
TEST_F(SuddenDeathTest, WatchersAreToldAsWell) {
  Client& late = member(*channel, "Late", 4);  // entered during the game
  p2->play_state = PLAY_LOST;
  run_timers(server);
  run_timers(server);
  for (Client* member : {p1, p2, &late}) {
    EXPECT_EQ(received(*member), std::vector<std::string>{"gmsg Hurry!"});
  }
}

// A won game leaves the phase adding lines; a later start without a time-out must
// not pick that up, and a channel that never had one never sees sudden death.
TEST_F(SuddenDeathTest, NoneWithoutATimeoutEvenAfterAGameThatWasAddingLines) {
  run_timers(server);
  run_timers(server);
  run_timers(server);
  run_timers(server);
  ASSERT_EQ(channel->sd_phase, SD_ADDING);
  say(*p2, "playerlost 2");
  ASSERT_EQ(channel->game_state, GAME_STOPPED);
  channel->settings.sd_timeout = 0;
  say(*p1, "startgame 1 1");
  ASSERT_EQ(channel->game_state, GAME_RUNNING);
  received(*p1);
  for (int i = 0; i < 40; ++i) run_timers(server);
  EXPECT_TRUE(received(*p1).empty());
}

TEST_F(SuddenDeathTest, NoLinesWhenTheSettingIsZeroOrLessAndNoneOnceStopped) {
  channel->settings.sd_lines_per_add = -4;
  channel->settings.sd_secs_between_lines = 1;
  run_timers(server);
  run_timers(server);
  EXPECT_EQ(received(*p1), std::vector<std::string>{"gmsg Hurry!"});
  run_timers(server);
  run_timers(server);
  EXPECT_TRUE(received(*p1).empty());

  channel->settings.sd_lines_per_add = 1;
  say(*p1, "startgame 0 1");
  received(*p1);
  for (int i = 0; i < 4; ++i) run_timers(server);
  EXPECT_TRUE(received(*p1).empty());
}

}  // namespace
