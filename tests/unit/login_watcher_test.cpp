// Watchers: admission (ban list, channel by name, the two limits, the refusal counts),
// what a watcher meets on arrival, that it hears what a member who is not the sender
// hears and is no member itself, its ignored input, the coalesced count line (on a
// replaced clock), a slow watcher under the output cap, and the end of its channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "channel/departure.h"
#include "channel/metrics_snapshot.h"
#include "channel/timers.h"
#include "channel/watchers.h"
#include "config/ban_list.h"
#include "core/clock.h"
#include "daemon/server.h"
#include "game/game_control.h"
#include "login/channel_entry.h"
#include "net/send.h"
#include "unit/fixture.h"

namespace {

// The wall clock in seconds and the count line's clock in milliseconds move together;
// fake_ms is the part of a second.
std::time_t fake_now = 0;
std::int64_t fake_ms = 0;
std::time_t fake_clock() { return fake_now; }
std::int64_t fake_millis() { return std::int64_t{fake_now} * 1000 + fake_ms; }

const std::string EMPTY_ROWS(264, '0');

class WatcherTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    fake_now += 1000000;  // far past any count line of an earlier case
    fake_ms = 0;
    set_clock_for_tests(fake_clock);
    set_millis_clock_for_tests(fake_millis);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    set_millis_clock_for_tests(nullptr);
    ServerStateTest::TearDown();
  }

  std::uint64_t refused(Refusal why) const {
    return server.counters.refused[static_cast<std::size_t>(why)];
  }
};

TEST_F(WatcherTest, AdmissionFindsTheChannelAndKeepsBothLimits) {
  struct Case {
    const char* what;
    int per_channel;
    int total;
    int already_on_lobby;  // watchers of "Lobby" before the one tried
    int already_on_other;  // and of "other"
    std::optional<std::string> asked;
    bool admitted;
    std::uint64_t channel_refusals;
    std::uint64_t server_refusals;
  };
  const Case cases[] = {
      {"exact name", 50, 1000, 0, 0, "Lobby", true, 0, 0},
      {"letter case ignored", 50, 1000, 0, 0, "LOBBY", true, 0, 0},
      {"cut to 15 like /join", 50, 1000, 0, 0, "Lobby0123456789xyz", true, 0, 0},
      {"no such channel", 50, 1000, 0, 0, "nowhere", false, 0, 0},
      {"the '#' is not part of the name", 50, 1000, 0, 0, "#Lobby", false, 0, 0},
      {"no name asked", 50, 1000, 0, 0, std::nullopt, false, 0, 0},
      {"channel below its limit", 2, 1000, 1, 0, "Lobby", true, 0, 0},
      {"channel at its limit", 2, 1000, 2, 0, "Lobby", false, 1, 0},
      {"other channels do not count", 2, 1000, 0, 5, "Lobby", true, 0, 0},
      {"server at its limit", 50, 3, 1, 2, "Lobby", false, 0, 1},
      {"channel limit 0: none", 0, 1000, 0, 0, "Lobby", false, 1, 0},
      {"server limit 0: none", 50, 0, 0, 0, "Lobby", false, 0, 1},
  };
  for (const Case& c : cases) {
    fresh_server();
    server.settings.max_watchers_per_channel = 1000;
    server.settings.max_watchers = 1000;
    Channel& lobby = channel("Lobby");
    // A 15-character name, so a longer one asked for is cut to it.
    channel("Lobby0123456789");
    channel("other");
    member(lobby, "Ann", 1);
    for (int i = 0; i < c.already_on_lobby; ++i) ASSERT_NE(watcher("l" + std::to_string(i), "Lobby"), nullptr);
    for (int i = 0; i < c.already_on_other; ++i) ASSERT_NE(watcher("o" + std::to_string(i), "other"), nullptr);
    server.settings.max_watchers_per_channel = c.per_channel;
    server.settings.max_watchers = c.total;
    const int before = server.world.count_watchers();

    Client* w = watcher("tried", c.asked);
    EXPECT_EQ(w != nullptr, c.admitted) << c.what;
    EXPECT_EQ(server.world.count_watchers(), before + (c.admitted ? 1 : 0)) << c.what;
    EXPECT_EQ(refused(Refusal::WATCHERS_CHANNEL), c.channel_refusals) << c.what;
    EXPECT_EQ(refused(Refusal::WATCHERS_SERVER), c.server_refusals) << c.what;
    if (!c.admitted) {
      EXPECT_TRUE(closed("tried")) << c.what;
    }
    // A watcher is no player: the channel's counts and the nickname index stay.
    EXPECT_EQ(count_players(lobby), 1) << c.what;
    EXPECT_EQ(count_members(lobby), 1) << c.what;
    EXPECT_TRUE(server.world.nick_taken("ann", nullptr)) << c.what;
  }
}

TEST_F(WatcherTest, ABannedAddressIsRefusedBeforeTheChannelIsLookedFor) {
  write_file("game.ban", "10.1.2.3\n");
  channel("Lobby");
  EXPECT_EQ(watcher("banned", "Lobby", 0x0a010203), nullptr);
  EXPECT_EQ(received("banned"),
            std::vector<std::string>{"noconnecting You are banned from server!"});
  EXPECT_TRUE(closed("banned"));
  EXPECT_EQ(refused(Refusal::BANNED), 1u);
  EXPECT_NE(watcher("welcome", "Lobby", 0x0a010204), nullptr);
}

TEST_F(WatcherTest, ArrivalShowsPlayersTeamsFieldsLevelsAndTheGame) {
  Channel& lobby = channel("Lobby");
  Client& ann = member(lobby, "Ann", 1, {.team = "red", .play = PLAY_ACTIVE});
  Client& bob = member(lobby, "Bob", 3, {.team = "", .play = PLAY_LOST});
  member(lobby, "Cy", 4, {.state = STATE_TEAM});  // not in the channel yet: not shown
  lobby.game_state = GAME_PAUSED;
  ann.field[0] = 1;   // column 0, row 0
  bob.field[22] = 6;  // column 1, row 0: special 'a'
  ann.game_level = 7;
  drain_all();

  ASSERT_NE(watcher("w", "lobby"), nullptr);
  const std::vector<std::string> expected = {
      // Newest first, as a newcomer learns of them.
      "playerjoin 3 Bob", "team 3 ",
      "playerjoin 1 Ann", "team 1 red",
      "playerlost 3",
      "f 3 0a" + EMPTY_ROWS.substr(2),
      "f 1 1" + EMPTY_ROWS.substr(1),
      "ingame",
      "pause 1",
      "lvl 1 7",
      "pline 0 \x0c" "1 watching",
  };
  EXPECT_EQ(received("w"), expected);
  // The members learn nothing but the count.
  EXPECT_EQ(received("Ann"), std::vector<std::string>{"pline 0 \x0c" "1 watching"});
  EXPECT_EQ(received("Bob"), std::vector<std::string>{"pline 0 \x0c" "1 watching"});
  EXPECT_EQ(received("Cy"), std::vector<std::string>{});

  // Between games: the players and their fields as the last game left them (the
  // players were all sent every field at its end).
  Channel& quiet = channel("quiet");
  Client& dee = member(quiet, "Dee", 2, {.team = "blue"});
  dee.field[0] = 3;
  ASSERT_NE(watcher("w2", "quiet"), nullptr);
  EXPECT_EQ(received("w2"), (std::vector<std::string>{"playerjoin 2 Dee", "team 2 blue",
                                                      "f 2 3" + EMPTY_ROWS.substr(1),
                                                      "pline 0 \x0c" "1 watching"}));
}

TEST_F(WatcherTest, HearsWhatAMemberWhoIsNotTheSenderHears) {
  Channel& lobby = channel("Lobby");
  Client& ann = member(lobby, "Ann", 1);
  Client& bob = member(lobby, "Bob", 2);
  Client& cy = member(lobby, "Cy", 3);
  ASSERT_NE(watcher("w", "Lobby"), nullptr);
  fake_now += 100;  // no count line in what follows
  drain_all();

  // The chanop starts; chat, fields, levels, specials, pause, a loss and the win.
  const std::vector<std::pair<Client*, std::string>> lines = {
      {&ann, "pline 1 hello <b>&amp;\x01"},
      {&bob, "plineact 2 waves"},
      {&ann, "gmsg <Ann> gl"},
      {&ann, "startgame 1 1"},
      {&ann, "f 1 !5ab"},
      {&bob, "lvl 2 3"},
      {&bob, "sb 1 a 2"},
      {&ann, "pause 1 1"},
      {&ann, "pause 0 1"},
      {&bob, "playerlost 2"},
  };
  for (const auto& [sender, line] : lines) say(*sender, line);
  std::vector<std::string> heard = received("Cy");
  std::vector<std::string> w = received("w");
  // Cy's own part of the start differs (a member's cleared field goes to the others,
  // never back to itself): the watcher gets Cy's as well.
  ASSERT_FALSE(w.empty());
  const auto cy_field = std::find(w.begin(), w.end(), "f 3 " + EMPTY_ROWS);
  ASSERT_NE(cy_field, w.end());
  w.erase(cy_field);
  EXPECT_EQ(w, heard);

  // Cy loses too: Ann wins. The end brings every player's field to each hearer.
  say(cy, "playerlost 3");
  w = received("w");
  ASSERT_GE(w.size(), 5u);
  EXPECT_EQ(w[0], "playerlost 3");
  EXPECT_EQ(w[1], "endgame");
  EXPECT_EQ(w[2], "playerwon 1");
  int fields = 0;
  for (const std::string& m : w) fields += m.rfind("f ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(fields, 3);
  EXPECT_EQ(lobby.game_state, GAME_STOPPED);
  // Nobody was told of a fourth player or side.
  EXPECT_EQ(count_players(lobby), 3);
}

TEST_F(WatcherTest, LearnsOfPlayersWhoComeMoveAndGo) {
  Channel& lobby = channel("Lobby");
  Channel& other = channel("other");
  Client& ann = member(lobby, "Ann", 1);
  Client& bob = member(other, "Bob", 1, {.state = STATE_TEAM});
  ASSERT_NE(watcher("w", "Lobby"), nullptr);
  ASSERT_NE(watcher("v", "other"), nullptr);
  fake_now += 100;
  drain_all();

  // Bob enters "other", then joins Lobby; Ann is moved to place 4 and leaves.
  std::string team_line = "team 1 blue";
  handle_team_line(server, bob, team_line);
  EXPECT_EQ(received("v"), (std::vector<std::string>{"playerjoin 1 Bob", "team 1 blue"}));
  run(bob, "/join #Lobby");
  EXPECT_EQ(received("v"), (std::vector<std::string>{
                               "pline 0 \x06" "Bob\x04 \x06" "has joined channel #Lobby",
                               "playerleave 1"}));
  EXPECT_EQ(received("w"), (std::vector<std::string>{
                               "playerjoin 2 Bob", "team 2 blue",
                               "pline 0 \x0c" "Bob\x04 \x0c" "has joined channel #Lobby"}));
  run(ann, "/move 1 4");
  EXPECT_EQ(received("w"), (std::vector<std::string>{"playerjoin 4 Ann", "playerleave 1"}));
  disconnect(ann, EndReason::PeerLeft);
  EXPECT_EQ(received("w"), std::vector<std::string>{"playerleave 4"});
}

// A level belongs to the game it was reported in: a player who joins another channel's
// running game has reported none there, and a watcher arriving after him is told none.
TEST_F(WatcherTest, APlayerWhoJoinsAnotherGameBringsNoLevelToIt) {
  Channel& lobby = channel("Lobby");
  Channel& other = channel("other");
  member(lobby, "Ann", 1, {.play = PLAY_ACTIVE});
  lobby.game_state = GAME_RUNNING;
  Client& bob = member(other, "Bob", 1, {.play = PLAY_ACTIVE});
  other.game_state = GAME_RUNNING;
  say(bob, "lvl 1 7");
  run(bob, "/join #Lobby");
  drain_all();
  ASSERT_NE(watcher("w", "Lobby"), nullptr);
  const std::vector<std::string> heard = received("w");
  ASSERT_NE(std::find(heard.begin(), heard.end(), "ingame"), heard.end());
  for (const std::string& m : heard) EXPECT_NE(m.rfind("lvl ", 0), 0u) << m;
}

TEST_F(WatcherTest, WhatAWatcherSendsIsDroppedWithinItsLogBudget) {
  Channel& lobby = channel("Lobby");
  member(lobby, "Ann", 1);
  Client* w = watcher("w", "Lobby");
  ASSERT_NE(w, nullptr);
  fake_now += 100;
  drain_all();
  std::string flood;
  for (int i = 0; i < 100; ++i) flood += "pline 0 spoofed\xff";
  peer("w").send(flood);
  for (int i = 0; i < 100; ++i) run_pass(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{});
  EXPECT_EQ(received("w"), std::vector<std::string>{});
  // A burst of 20 entries, then one a second: the clock stood still.
  EXPECT_EQ(log_count("spoofed"), 20);
  EXPECT_EQ(server.world.count_watchers(), 1);
  // And it is never timed out for its silence.
  for (int i = 0; i < 500; ++i) run_timers(server);
  EXPECT_FALSE(closed("w"));
}

TEST_F(WatcherTest, TheCountLineGoesAtMostEveryTenSecondsWithTheLatestCount) {
  Channel& lobby = channel("Lobby");
  member(lobby, "Ann", 1);
  const std::string one = "pline 0 \x0c" "1 watching";
  const std::string two = "pline 0 \x0c" "2 watching";
  const std::string three = "pline 0 \x0c" "3 watching";

  ASSERT_NE(watcher("a", "Lobby"), nullptr);  // at t: told at once
  EXPECT_EQ(received("Ann"), std::vector<std::string>{one});
  fake_now += 1;
  ASSERT_NE(watcher("b", "Lobby"), nullptr);
  fake_now += 1;
  Client* c = watcher("c", "Lobby");
  ASSERT_NE(c, nullptr);
  fake_now += 7;  // t+9: still inside
  run_timers(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{});
  fake_now += 1;  // t+10: the latest count, once
  run_timers(server);
  run_timers(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{three});
  const std::vector<std::string> first_watcher = {"playerjoin 1 Ann", "team 1 ",
                                                  "f 1 " + EMPTY_ROWS, one, three};
  EXPECT_EQ(received("a"), first_watcher);

  // Down and up again inside the interval: the members were told 3 already.
  fake_now += 1;
  disconnect(*c, EndReason::PeerLeft);
  fake_now += 1;
  ASSERT_NE(watcher("d", "Lobby"), nullptr);
  fake_now += 20;
  run_timers(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{});

  // Long after the last line: told at once.
  disconnect(*lobby.watchers().front(), EndReason::PeerLeft);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{two});
  server.world.free_departed_clients();
}

// The interval is whole: a line told late in one second holds the next one back until
// ten full seconds have passed, not merely until the tenth second begins.
TEST_F(WatcherTest, TheCountLineWaitsTenFullSecondsWhateverThePartOfTheSecond) {
  member(channel("Lobby"), "Ann", 1);
  drain_all();
  fake_ms = 900;
  ASSERT_NE(watcher("a", "Lobby"), nullptr);  // told at t+0.9
  EXPECT_EQ(received("Ann"), std::vector<std::string>{"pline 0 \x0c" "1 watching"});
  fake_now += WATCH_COUNT_INTERVAL;
  fake_ms = 0;  // t+10.0: 9.1 s after the last line
  ASSERT_NE(watcher("b", "Lobby"), nullptr);
  run_timers(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{});
  fake_now += 1;  // t+11.0: the next tick of the timer tells it
  run_timers(server);
  EXPECT_EQ(received("Ann"), std::vector<std::string>{"pline 0 \x0c" "2 watching"});
  server.world.free_departed_clients();
}

// Lines that became due in the same second go a few channels per pass, oldest first,
// so many at once never make one long pass; a channel that ended meanwhile is skipped.
TEST_F(WatcherTest, WaitingCountLinesGoAFewChannelsPerPass) {
  constexpr int CHANNELS = WATCH_COUNT_CHANNELS_PER_PASS * 2 + 1;
  const auto name = [](int i) { return "room" + std::to_string(i); };
  const auto player = [](int i) { return "p" + std::to_string(i); };
  for (int i = 0; i < CHANNELS; ++i) {
    member(channel(name(i)), player(i), 1);
    ASSERT_NE(watcher("first" + std::to_string(i), name(i)), nullptr);
  }
  fake_now += 1;
  for (int i = 0; i < CHANNELS; ++i) {
    ASSERT_NE(watcher("second" + std::to_string(i), name(i)), nullptr);
  }
  drain_all();
  fake_now += WATCH_COUNT_INTERVAL;
  const std::string two = "pline 0 \x0c" "2 watching";
  const auto told = [&](int first, int last) {
    int count = 0;
    for (int i = first; i <= last; ++i) {
      const auto got = received(player(i));
      if (!got.empty()) {
        EXPECT_EQ(got, std::vector<std::string>{two}) << player(i);
        ++count;
      }
    }
    return count;
  };
  run_timers(server);
  EXPECT_EQ(told(0, CHANNELS - 2), WATCH_COUNT_CHANNELS_PER_PASS);
  EXPECT_TRUE(watcher_counts_queued(server));
  // The last queued channel ends before its turn: its only member leaves.
  disconnect(*server.world.find_channel(name(CHANNELS - 1))->members().front(),
             EndReason::PeerLeft);
  server.world.free_departed_clients();
  ASSERT_EQ(server.world.find_channel(name(CHANNELS - 1)), nullptr);
  tell_queued_watcher_counts(server);
  EXPECT_EQ(told(0, CHANNELS - 2), WATCH_COUNT_CHANNELS_PER_PASS);
  tell_queued_watcher_counts(server);  // only the ended one is left: skipped
  EXPECT_FALSE(watcher_counts_queued(server));
  run_timers(server);
  tell_queued_watcher_counts(server);
  EXPECT_EQ(told(0, CHANNELS - 2), 0);  // each told once
}

TEST_F(WatcherTest, TheEndOfItsChannelClosesTheWatcherButAPlayerLeavingDoesNot) {
  Channel& kept = channel("kept");
  kept.persistant = true;
  Client& ann = member(kept, "Ann", 1);
  Channel& brief = channel("brief");
  Client& bob = member(brief, "Bob", 1);
  ASSERT_NE(watcher("on-kept", "kept"), nullptr);
  ASSERT_NE(watcher("on-brief", "brief"), nullptr);
  EXPECT_EQ(snapshot_metrics(server).watchers, 2);
  drain_all();

  disconnect(ann, EndReason::PeerLeft);
  disconnect(bob, EndReason::PeerLeft);
  server.world.free_departed_clients();
  EXPECT_FALSE(closed("on-kept"));
  EXPECT_EQ(received("on-kept"), std::vector<std::string>{"playerleave 1"});
  EXPECT_TRUE(closed("on-brief"));
  EXPECT_EQ(server.world.find_channel("brief"), nullptr);
  EXPECT_EQ(server.world.count_watchers(), 1);
  MetricsSnapshot s = snapshot_metrics(server);
  EXPECT_EQ(s.watchers, 1);
  EXPECT_EQ(s.players, 0);
  EXPECT_EQ(s.connections_of(ConnectionKind::WATCHING, TransportKind::WEBSOCKET), 1);
  // A channel of the same name later is a new one: nobody watches it.
  Channel& again = channel("brief");
  EXPECT_EQ(count_watchers(again), 0);
}

TEST_F(WatcherTest, AWatcherThatDoesNotReadIsCutOffByTheOutputCap) {
  server.settings.max_pending_output = 64 << 10;
  apply_settings(server);
  Channel& lobby = channel("Lobby");
  Client& ann = member(lobby, "Ann", 1);
  member(lobby, "Bob", 2);
  ASSERT_NE(watcher("slow", "Lobby"), nullptr);
  const std::string chat = "pline 1 " + std::string(900, 'x');
  for (int i = 0; i < 2000; ++i) {
    server.sockets.begin_pass();
    say(ann, chat);
    server.sockets.end_pass();
    peer("Bob").bytes();  // Bob reads
  }
  EXPECT_TRUE(closed("slow"));
  // Its end reads as a departure: the watcher is gone, Bob stays.
  for (int i = 0; i < 10 && server.world.count_watchers() > 0; ++i) run_pass(server);
  EXPECT_EQ(server.world.count_watchers(), 0);
  EXPECT_FALSE(closed("Bob"));
}

}  // namespace
