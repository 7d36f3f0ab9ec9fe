// The end of a game is one sequence whichever way it ends: a win, the chanop's stop, a
// departure and a /join that leave one side. Every member in the channel, a spectator
// and one who lost included, hears "endgame" once (after a win followed by the
// winner's messages), is out of the game and gets the out-of-game time; a member still
// stating its team hears no "endgame".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channel/departure.h"
#include "unit/fixture.h"

namespace {

using Messages = std::vector<std::string>;

class GameEndTest : public ServerStateTest {};

TEST_F(GameEndTest, EveryWayAGameEndsSendsTheSameSequence) {
  const std::string joined_arena = "pline 0 \x06leaver\x04 \x06has joined channel #arena";
  const std::string won = "pline 0 ---- Player chanop\x04 WON ----";
  const std::string winlist = "winlist pchanop;3";
  struct Case {
    const char* what;
    std::function<void(Client& chanop, Client& leaver)> end;
    Messages before;          // what the path sends each staying member first
    Messages chanop_before;   // and the chanop, who still plays, before that
    Messages after_endgame;   // what follows "endgame" (the winner's messages)
    Messages to_team_stater;  // a member still stating its team
    bool leaver_stays;
  };
  const Case cases[] = {
      {"win", [this](Client&, Client& leaver) { say(leaver, "playerlost 2"); },
       {}, {"playerlost 2"}, {"playerwon 1", won, winlist}, {winlist}, true},
      {"stop", [this](Client& chanop, Client&) { say(chanop, "startgame 0 1"); },
       {}, {}, {}, {}, true},
      {"departure", [](Client&, Client& leaver) { disconnect(leaver, EndReason::PeerLeft); },
       {"playerleave 2"}, {}, {}, {}, false},
      {"move by /join", [this](Client&, Client& leaver) { run(leaver, "/join #arena"); },
       {joined_arena, "playerleave 2"}, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    fresh_server();
    server.settings.timeout_outgame = 77;
    Channel& lobby = server.world.create_channel("lobby");
    server.world.create_channel("arena");
    lobby.game_state = GAME_RUNNING;
    Client& leaver = member(lobby, "leaver", 2, {.play = PLAY_ACTIVE});
    Client& chanop = member(lobby, "chanop", 1, {.play = PLAY_ACTIVE});
    Client& lost = member(lobby, "lost", 3, {.play = PLAY_LOST});
    Client& spectator = member(lobby, "spectator", 4);
    Client& stating = member(lobby, "stating", 5, {.state = STATE_TEAM});

    c.end(chanop, leaver);

    EXPECT_EQ(lobby.game_state, GAME_STOPPED) << c.what;
    std::vector<Client*> staying{&spectator, &lost, &chanop};
    if (c.leaver_stays) staying.push_back(&leaver);
    for (Client* m : staying) {
      Messages expected = c.before;
      if (m == &chanop) expected.insert(expected.end(), c.chanop_before.begin(), c.chanop_before.end());
      expected.push_back("endgame");
      expected.insert(expected.end(), c.after_endgame.begin(), c.after_endgame.end());
      Messages got;
      for (std::string& line : received(*m)) {
        if (line.rfind("f ", 0) != 0) got.push_back(std::move(line));  // fields: below
      }
      EXPECT_EQ(got, expected) << c.what << ", " << m->nick;
      EXPECT_EQ(m->play_state, PLAY_NONE) << c.what << ", " << m->nick;
      EXPECT_EQ(m->idle_left, 77) << c.what << ", " << m->nick;
    }
    EXPECT_EQ(received(stating), c.to_team_stater) << c.what;
  }
}

// After a win every member in the channel is shown every other member's field, right
// after "playerwon".
TEST_F(GameEndTest, AWinShowsEachMemberTheOthersFields) {
  Channel& lobby = server.world.create_channel("lobby");
  lobby.game_state = GAME_RUNNING;
  Client& loser = member(lobby, "loser", 2, {.play = PLAY_ACTIVE});
  Client& winner = member(lobby, "winner", 1, {.play = PLAY_ACTIVE});
  Client& spectator = member(lobby, "spectator", 3);
  loser.field.fill(1);
  winner.field.fill(2);
  spectator.field.fill(3);
  say(loser, "playerlost 2");
  const std::string f1 = "f 1 " + std::string(264, '2');
  const std::string f2 = "f 2 " + std::string(264, '1');
  const std::string f3 = "f 3 " + std::string(264, '3');
  const std::string won = "pline 0 ---- Player winner\x04 WON ----";
  const std::string list = "winlist pwinner;3";
  EXPECT_EQ(received(spectator), (Messages{"endgame", "playerwon 1", f1, f2, won, list}));
  EXPECT_EQ(received(winner),
            (Messages{"playerlost 2", "endgame", "playerwon 1", f3, f2, won, list}));
  EXPECT_EQ(received(loser), (Messages{"endgame", "playerwon 1", f3, f1, won, list}));
}

}  // namespace
