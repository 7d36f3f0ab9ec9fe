// Departure: the side count over teams and play states (only members still playing
// count), and what disconnect tells the channel, when it ends the game and when
// the channel goes with its last member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/departure.h"
#include "channel/game_end.h"
#include "config/settings.h"
#include "net/send.h"
#include "unit/fixture.h"

namespace {

const std::string ENDGAME = "endgame";

// A member's nickname: a letter and a number. Appended rather than written as
// numbered('m', n), which g++ 12 at -O3 flags with a false -Wrestrict.
std::string numbered(char letter, int n) {
  std::string name(1, letter);
  name += std::to_string(n);
  return name;
}

class DepartureTest : public ServerStateTest {};

TEST_F(DepartureTest, SideCountTakesEachRunOfOneTeamAmongThePlayingOnce) {
  struct M {
    std::string team;
    PlayState play;
    ClientState state = STATE_CHANNEL;
  };
  struct Case {
    const char* what;
    std::vector<M> members;  // in member-list order
    int sides;
  };
  const Case cases[] = {
      {"nobody", {}, 0},
      {"three without teams", {{"", PLAY_ACTIVE}, {"", PLAY_ACTIVE}, {"", PLAY_ACTIVE}}, 3},
      {"one team, any case", {{"red", PLAY_ACTIVE}, {"RED", PLAY_ACTIVE}}, 1},
      {"team and a loner", {{"x", PLAY_ACTIVE}, {"x", PLAY_ACTIVE}, {"", PLAY_ACTIVE}}, 2},
      {"loner between one team", {{"x", PLAY_ACTIVE}, {"", PLAY_ACTIVE}, {"x", PLAY_ACTIVE}}, 3},
      // A lost member no longer opens or closes a side: x and y both still play.
      {"lost member sets nothing", {{"x", PLAY_LOST}, {"x", PLAY_ACTIVE}, {"y", PLAY_ACTIVE}}, 2},
      {"lost loner between a team", {{"x", PLAY_ACTIVE}, {"", PLAY_LOST}, {"x", PLAY_ACTIVE}}, 1},
      {"spectators", {{"", PLAY_NONE}, {"a", PLAY_NONE}, {"", PLAY_ACTIVE}}, 1},
      {"not yet entered", {{"", PLAY_ACTIVE, STATE_TEAM}, {"", PLAY_ACTIVE}}, 1},
  };
  for (const Case& c : cases) {
    fresh_server();
    Channel& channel = server.world.create_channel("c");
    int n = 0;
    // Added last-to-first so the member list reads in the order given.
    for (auto it = c.members.rbegin(); it != c.members.rend(); ++it) {
      ++n;
      member(channel, numbered('m', n), n,
             {.state = it->state, .team = it->team, .play = it->play});
    }
    EXPECT_EQ(count_sides(channel, nullptr).sides, c.sides) << c.what;
  }
}

TEST_F(DepartureTest, GameEndsOnlyWhenAtMostOneSideIsLeftPlaying) {
  struct M {
    std::string team;
    PlayState play;
  };
  struct Case {
    const char* what;
    GameState game;
    PlayState leaver;
    std::vector<M> others;  // in member-list order
    bool ends;
  };
  const Case cases[] = {
      {"two loners", GAME_RUNNING, PLAY_ACTIVE, {{"", PLAY_ACTIVE}}, true},
      {"three loners", GAME_RUNNING, PLAY_ACTIVE, {{"", PLAY_ACTIVE}, {"", PLAY_ACTIVE}}, false},
      {"one team left", GAME_RUNNING, PLAY_ACTIVE, {{"a", PLAY_ACTIVE}, {"A", PLAY_ACTIVE}}, true},
      {"A x lost, B x, C y", GAME_RUNNING, PLAY_ACTIVE,
       {{"x", PLAY_LOST}, {"x", PLAY_ACTIVE}, {"y", PLAY_ACTIVE}}, false},
      {"leaver had lost", GAME_RUNNING, PLAY_LOST, {{"", PLAY_ACTIVE}}, false},
      {"paused", GAME_PAUSED, PLAY_ACTIVE, {{"", PLAY_ACTIVE}}, false},
      {"stopped", GAME_STOPPED, PLAY_NONE, {{"", PLAY_NONE}}, false},
  };
  for (const Case& c : cases) {
    fresh_server();
    Channel& channel = server.world.create_channel("c");
    channel.game_state = c.game;
    std::vector<Client*> others;
    int n = 1;
    for (auto it = c.others.rbegin(); it != c.others.rend(); ++it) {
      ++n;
      others.insert(others.begin(),
                    &member(channel, numbered('o', n), n, {.team = it->team, .play = it->play}));
    }
    Client& leaver = member(channel, "leaver", 1, {.play = c.leaver});
    disconnect(leaver, EndReason::PeerLeft);

    EXPECT_EQ(channel.game_state, c.ends ? GAME_STOPPED : c.game) << c.what;
    for (const Client* other : others) {
      std::vector<std::string> expected{"playerleave 1"};
      if (c.ends) expected.push_back(ENDGAME);
      EXPECT_EQ(received(*other), expected) << c.what;
      if (c.ends) {
        EXPECT_EQ(other->play_state, PLAY_NONE) << c.what;
        EXPECT_EQ(other->idle_left, server.settings.timeout_outgame) << c.what;
      }
    }
  }
}

TEST_F(DepartureTest, LostConnectionIsLoggedAndOnlyEnteredMembersAreTold) {
  Channel& channel = server.world.create_channel("lineblox");
  member(channel, "???", 0, {.state = STATE_INIT});
  Client& team = member(channel, "Tess", 2, {.state = STATE_TEAM});
  member(channel, "Bob", 3);
  Client& leaver = member(channel, "Alice", 1);
  disconnect(leaver, EndReason::PeerLeft);

  EXPECT_EQ(received("Bob"), std::vector<std::string>{"playerleave 1"});
  EXPECT_TRUE(received("???").empty());
  EXPECT_TRUE(received("Tess").empty());
  EXPECT_EQ(count_members(channel), 3);
  EXPECT_EQ(leaver.state(), STATE_GONE);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"#lineblox-Alice Lost telnet connection from host-Alice\n"});

  // Clients that never entered leave without a word or a log line.
  disconnect(team, EndReason::PeerLeft);
  EXPECT_TRUE(received("Bob").empty());
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(DepartureTest, LastMemberTakesADefaultChannelButNotAPersistantOne) {
  Channel& plain = server.world.create_channel("lineblox");
  Channel& kept = server.world.create_channel("kept");
  kept.persistant = true;
  Client& a = member(plain, "???", 0, {.state = STATE_INIT});
  Client& b = member(kept, "Bob", 1);

  disconnect(a, EndReason::PeerLeft);
  ASSERT_EQ(server.world.count_channels(), 1);
  EXPECT_EQ(server.world.channel_at(1), &kept);

  disconnect(b, EndReason::PeerLeft);
  ASSERT_EQ(server.world.count_channels(), 1);
  EXPECT_EQ(count_members(kept), 0);
  server.world.free_departed_clients();
  EXPECT_TRUE(kept.members().empty());
}

// During a pass a departure tells the channel at once (its messages keep their place in
// the output) but the record stays in the member list, marked gone, until the pass
// ends, so a walk standing on it goes on; the socket closes after its last output.
TEST_F(DepartureTest, RecordAndSocketOutliveADepartureUntilThePassEnds) {
  Channel& channel = server.world.create_channel("lineblox");
  member(channel, "Alice", 1);
  Client& leaving = member(channel, "Bob", 2);
  server.sockets.begin_pass();
  Tprintf(leaving.socket, "pline 0 bye\xff");
  disconnect(leaving, EndReason::PeerLeft);
  EXPECT_EQ(leaving.nick, "Bob");
  EXPECT_EQ(leaving.playernum, 2);
  EXPECT_EQ(leaving.state(), STATE_GONE);
  EXPECT_EQ(channel.members().size(), 2u);
  EXPECT_EQ(count_members(channel), 1);
  EXPECT_FALSE(closed("Bob"));
  server.sockets.end_pass();
  server.world.free_departed_clients();
  EXPECT_EQ(channel.members().size(), 1u);
  EXPECT_EQ(received("Alice"), std::vector<std::string>{"playerleave 2"});
  EXPECT_EQ(received("Bob"), std::vector<std::string>{"pline 0 bye"});
  EXPECT_TRUE(closed("Bob"));
}

}  // namespace
