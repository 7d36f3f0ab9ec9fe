// The session between the server's messages and the own game: login and team
// statement, the start of a game, specials received (targeted, classic lines, sudden
// death, switchfield), the loss of the game, pause, the summary of a game, and the
// watcher's session that has no game of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/core/session.h"
#include "client/core/texts.h"

using namespace client;

namespace {

const std::string NEWGAME_LINES_ONLY = "newgame 0 1 2 1 1 1 18 1 1 1 1";
const std::string NEWGAME_SQUARES = "newgame 0 1 2 1 1 1 18 2 1 0 1";

// Splits output into messages without their 0xFF.
std::vector<std::string> messages(const std::string& output) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = output.find('\xff', from)) != std::string::npos; from = at + 1) {
    out.push_back(output.substr(from, at - from));
  }
  return out;
}

bool has_prefix(const std::vector<std::string>& list, const std::string& prefix) {
  for (const auto& m : list) {
    if (m.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

int filled(const Field& field) {
  int n = 0;
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) n += field.at(x, y) != CELL_EMPTY ? 1 : 0;
  }
  return n;
}

class SessionTest : public ::testing::Test {
 protected:
  // Player 2 "Me" on team "red", with player 1 "Ann" (team red) and 3 "Cy" (no team).
  void enter() {
    session.receive("playernum 2", 0);
    EXPECT_EQ(session.take_output(), "team 2 red\xff");
    session.receive("playerjoin 1 Ann", 0);
    session.receive("team 1 red", 0);
    session.receive("playerjoin 3 Cy", 0);
    session.receive("team 3 ", 0);
    session.receive("pline 0 Me has joined channel #lineblox", 0);
  }
  void start(const std::string& newgame = NEWGAME_SQUARES) {
    session.receive(newgame, 0);
    session.take_output();
  }
  Session session{"Me", "red", 7};
};

TEST_F(SessionTest, TeamStatementAndChanop) {
  enter();
  EXPECT_EQ(session.own(), 2);
  EXPECT_FALSE(session.is_chanop());
  session.receive("playerleave 1", 0);
  EXPECT_TRUE(session.is_chanop());
  session.ask_start();
  EXPECT_EQ(session.take_output(), "startgame 1 2\xff");
  // Renumbered by the server (/move): the own entry moves with it.
  session.receive("playernum 5", 0);
  EXPECT_EQ(session.own(), 5);
  EXPECT_FALSE(session.player(2).present);
  EXPECT_EQ(session.player(5).nick, "Me");
  EXPECT_EQ(session.take_output(), "") << "the team statement is sent once";
}

TEST_F(SessionTest, StartAnnouncesTheLevelAndSendsEachLock) {
  enter();
  session.receive(NEWGAME_SQUARES, 0);
  EXPECT_EQ(messages(session.take_output()), std::vector<std::string>{"lvl 2 1"});
  ASSERT_TRUE(session.playing());
  session.hard_drop();
  const auto out = messages(session.take_output());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "f 2 #8G9G8H9H") << "a square at the bottom, columns 5 and 6";
  // Gravity runs on the time handed in.
  const int y = session.engine()->piece().y;
  session.tick(1000);
  session.tick(2000);
  EXPECT_EQ(session.engine()->piece().y, y + 1);
}

TEST_F(SessionTest, SpecialsReceived) {
  enter();
  start();
  // Targeted at us: applied, and the changed field goes out.
  session.receive("sb 2 a 3", 0);
  EXPECT_EQ(filled(session.engine()->field()), 11);
  EXPECT_TRUE(has_prefix(messages(session.take_output()), "f 2 "));
  // Targeted at somebody else: nothing happens here.
  session.receive("sb 1 a 3", 0);
  EXPECT_EQ(filled(session.engine()->field()), 11);
  // Sudden death from the server: one line for everyone.
  session.receive("sb 0 a 0", 0);
  EXPECT_EQ(filled(session.engine()->field()), 22);
  // Classic lines from an opponent count, from a team mate they do not.
  session.receive("sb 0 cs2 3", 0);
  EXPECT_EQ(filled(session.engine()->field()), 44);
  session.receive("sb 0 cs4 1", 0);
  EXPECT_EQ(filled(session.engine()->field()), 44);
  session.take_output();
  // Switchfield: our field becomes the sender's as we last heard of it.
  Field theirs;
  theirs.set(0, 21, 3);
  session.receive("f 3 " + full_text(theirs), 0);
  session.receive("sb 2 s 3", 0);
  EXPECT_EQ(session.engine()->field(), theirs);
}

TEST_F(SessionTest, ClassicLinesAndUsingSpecials) {
  enter();
  start();
  // A field taken over from player 3 by switchfield: two lines that a square completes,
  // one of them holding an addline special.
  Field prepared;
  for (int x = 0; x < FIELD_WIDTH; ++x) {
    if (x == 5 || x == 6) continue;
    prepared.set(x, 20, 1);
    prepared.set(x, 21, x == 1 ? special_cell('a') : 1);
  }
  session.receive("f 3 " + full_text(prepared), 0);
  session.receive("sb 2 s 3", 0);
  session.take_output();
  session.hard_drop();
  const auto out = messages(session.take_output());
  EXPECT_TRUE(has_prefix(out, "sb 0 cs1 2")) << "two lines at once: one to every opponent";
  ASSERT_EQ(session.engine()->inventory().size(), 1u);
  // Only players still in the game can be aimed at.
  session.receive("playerlost 3", 0);
  EXPECT_FALSE(session.use_special(3)) << "player 3 is out";
  ASSERT_TRUE(session.use_special(1));
  EXPECT_EQ(messages(session.take_output()), std::vector<std::string>{"sb 1 a 2"});
  EXPECT_TRUE(session.engine()->inventory().empty());
  EXPECT_FALSE(session.use_special(1));
}

TEST_F(SessionTest, LosingSendsTheFieldAndPlayerlost) {
  enter();
  start();
  for (int i = 0; i < 40 && session.playing(); ++i) session.hard_drop();
  ASSERT_FALSE(session.playing());
  const auto out = messages(session.take_output());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "playerlost 2");
  session.hard_drop();
  EXPECT_EQ(session.take_output(), "") << "nothing more once out";
}

TEST_F(SessionTest, WatchingAGameInProgress) {
  enter();
  start();
  session.receive("endgame", 0);
  // Moved into a channel whose game is on: we watch it, the old game stays still.
  session.receive("playerlost 3", 0);
  session.receive("ingame", 0);
  EXPECT_EQ(session.game_state(), GameState::RUNNING);
  EXPECT_FALSE(session.playing());
  EXPECT_TRUE(session.player(1).playing);
  EXPECT_FALSE(session.player(3).playing);
  session.tick(0);
  session.tick(100000);
  session.hard_drop();
  EXPECT_EQ(session.take_output(), "");
}

// A count of classic lines far beyond the field's height (to the largest a number can
// say, and past it) fills the field with added rows and no more, at once.
TEST(SessionLines, AnyCountOfClassicLinesAddsAFieldOfRowsAtMost) {
  const struct {
    const char* word;
    int reported;
  } cases[] = {{"cs22", 22}, {"cs2000000000", 2000000000}, {"cs99999999999", 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Session session{"Me", "", 7};
    session.receive("playernum 2", 0);
    session.receive("playerjoin 3 Cy", 0);
    session.receive(NEWGAME_SQUARES, 0);
    session.take_events();
    session.receive(std::string("sb 0 ") + c.word + " 3", 0);
    int reported = 0;
    for (const Event& e : session.take_events()) {
      if (e.kind == EventKind::LINES_ADDED) reported = e.count;
    }
    EXPECT_EQ(reported, c.reported);
    ASSERT_NE(session.engine(), nullptr);
    // Every row is an added one: all cells filled but one gap.
    EXPECT_EQ(filled(session.engine()->field()), FIELD_HEIGHT * (FIELD_WIDTH - 1));
  }
}

TEST_F(SessionTest, PauseStopsEverything) {
  enter();
  start();
  session.tick(0);
  session.receive("pause 1", 0);
  const Piece before = session.engine()->piece();
  session.tick(60000);
  session.hard_drop();
  session.move(1);
  EXPECT_EQ(session.engine()->piece().y, before.y);
  EXPECT_EQ(session.engine()->piece().x, before.x);
  EXPECT_EQ(session.take_output(), "");
  session.receive("pause 0", 0);
  session.hard_drop();
  EXPECT_NE(session.take_output(), "");
}

TEST_F(SessionTest, GameSummaryWaitsForTheWinner) {
  enter();
  start();
  session.receive("endgame", 100);
  EXPECT_TRUE(session.take_finished(100).empty()) << "the winner may still come";
  session.receive("playerwon 3", 110);
  const auto done = session.take_finished(120);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].winner, 3);
  EXPECT_EQ(done[0].winner_nick, "Cy");
  EXPECT_TRUE(done[0].played);
  // A game stopped by the chanop has no winner; it is reported after a short wait.
  start();
  session.receive("endgame", 1000);
  EXPECT_TRUE(session.take_finished(1000).empty());
  const auto stopped = session.take_finished(1000 + Session::SUMMARY_WAIT_MS);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].winner, 0);
}

TEST_F(SessionTest, PartylineAndRefusal) {
  enter();
  session.receive("pline 3 \x04hi", 0);
  session.receive("plineact 1 waves", 0);
  session.say("/me nods");
  session.say("/who");
  session.say("hello");
  EXPECT_EQ(messages(session.take_output()),
            (std::vector<std::string>{"plineact 2 nods", "pline 2 /who", "pline 2 hello"}));
  const auto& lines = session.partyline();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "<Cy> hi");
  EXPECT_EQ(lines[lines.size() - 3], "* Ann waves");
  EXPECT_EQ(lines[lines.size() - 2], "* Me nods");
  EXPECT_EQ(lines.back(), "<Me> hello");
  session.receive("garbage that is no message", 0);
  session.receive("noconnecting Server is Full!", 0);
  EXPECT_EQ(session.refusal(), "Server is Full!");
}

// The events a front end builds its screen on, with the names of the moment.
TEST_F(SessionTest, EventsOfAGame) {
  enter();
  session.take_events();
  start();
  session.receive("sb 2 q 3", 100);
  session.receive("sb 0 cs2 3", 110);
  session.receive("playerlost 3", 120);
  session.receive("playerleave 3", 130);
  session.receive("endgame", 140);
  session.receive("playerwon 1", 150);
  std::vector<std::string> lines;
  for (const Event& e : session.take_events()) lines.push_back(event_text(e));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "*** A new game has started",
                       "*** Quake on Me from Cy",
                       "*** Cy sends 2 lines to all",
                       "*** Cy is out",
                       "*** Cy left",
                       "*** The game has ended",
                       "*** Team red won the game (Ann)",
                   }));
  EXPECT_EQ(session.status(), PlayStatus::WINNER) << "Ann is on our team";
  start();
  EXPECT_EQ(session.status(), PlayStatus::PLAYING);
  const auto events = session.take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, EventKind::GAME_STARTED);
}

TEST_F(SessionTest, OperatorChangesAndRequestsWithoutTheRights) {
  enter();
  auto events = session.take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(event_text(events.back()), "*** Ann is the channel operator now")
      << "once, when every player of the channel is known";
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == EventKind::OPERATOR_CHANGED; }),
            1);
  EXPECT_EQ(session.operator_number(), 1);
  EXPECT_FALSE(session.ask_start());
  EXPECT_EQ(session.take_output(), "");
  events = session.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(event_text(events[0]), "*** Only the channel operator (Ann) can start a game");
  session.receive("playerleave 1", 0);
  events = session.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(event_text(events[1]), "*** You are the channel operator now");
  EXPECT_TRUE(session.ask_start());
  EXPECT_EQ(session.take_output(), "startgame 1 2\xff");
  // A newcomer with a lower number takes the rights; the change is reported.
  session.receive("playerjoin 1 Bo", 0);
  events = session.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, EventKind::OPERATOR_CHANGED);
  EXPECT_EQ(events[1].player, 1);
  EXPECT_FALSE(session.is_chanop());
}

// /join: the server takes the own number back, lets the old channel's players go and
// the new one's come, and only then gives the new number. Nobody left, and the new
// channel's operator is reported once, when the own number is known.
TEST_F(SessionTest, MovingToAnotherChannel) {
  enter();
  session.take_events();
  session.receive("playerleave 2", 0);
  session.receive("playerleave 1", 0);
  session.receive("playerleave 3", 0);
  session.receive("playerjoin 1 Zoe", 0);  // the own old number, another player now
  session.receive("team 1 ", 0);
  session.receive("playerjoin 4 Max", 0);
  session.receive("team 4 blue", 0);
  session.receive("playernum 5", 0);
  std::vector<std::string> lines;
  for (const Event& e : session.take_events()) {
    EXPECT_NE(e.kind, EventKind::LEFT) << event_text(e);
    if (e.kind == EventKind::OPERATOR_CHANGED) lines.push_back(event_text(e));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"*** Zoe is the channel operator now"}));
  EXPECT_EQ(session.operator_number(), 1);
  EXPECT_FALSE(session.is_chanop());
  EXPECT_EQ(session.player(1).nick, "Zoe");
  EXPECT_EQ(session.player(5).nick, "Me");
  EXPECT_FALSE(session.player(2).present);
  EXPECT_EQ(session.take_output(), "") << "the team is not stated again";

  // Into an empty channel: the rights are the own at once.
  session.receive("playerleave 5", 0);
  session.receive("playerleave 1", 0);
  session.receive("playerleave 4", 0);
  session.receive("playernum 1", 0);
  const auto events = session.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(event_text(events[0]), "*** You are the channel operator now");
  EXPECT_TRUE(session.is_chanop());
  // Players leaving afterwards are reported again.
  session.receive("playerjoin 2 Ann", 0);
  session.receive("playerleave 2", 0);
  EXPECT_EQ(event_text(session.take_events().back()), "*** Ann left");
}

TEST_F(SessionTest, TeamChangesBetweenGamesOnly) {
  enter();
  session.say("/team blue");
  EXPECT_EQ(session.take_output(), "team 2 blue\xff");
  EXPECT_EQ(session.team(), "blue");
  start();
  session.take_events();
  session.say("/team green");
  EXPECT_EQ(session.take_output(), "");
  const auto events = session.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::TEAM_REFUSED);
  session.say("/teams");
  EXPECT_EQ(session.take_output(), "pline 2 /teams\xff") << "another command goes to the server";
}

// When the connection ends, the server's last words: a refusal, the time-out notice that
// came just before the close, a kick; an old server line is no last word.
TEST(SessionEnd, LastWordsOfTheServer) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::int64_t closed_at;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"refused", {"noconnecting Nickname already exists on server!"}, 0,
       "Nickname already exists on server!"},
      {"timed out", {"playernum 1", "pline 0 \x05You have timed out! Disconnecting!"}, 100,
       "You have timed out! Disconnecting!"},
      {"kicked", {"playernum 1", "kick 1"}, 100, "you were kicked"},
      {"a stale server line", {"playernum 1", "pline 0 Welcome"}, 60000, ""},
      {"chat after the server line", {"playernum 1", "pline 0 Bye", "pline 1 hi"}, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session("Me", "", 1);
    for (const std::string& line : c.lines) session.receive(line, 0);
    session.take_events();
    session.connection_closed(c.closed_at);
    session.connection_closed(c.closed_at);
    const auto events = session.take_events();
    ASSERT_EQ(events.size(), 1u) << "reported once";
    EXPECT_EQ(events[0].kind, EventKind::DISCONNECTED);
    EXPECT_EQ(events[0].text, c.words);
  }
}

// A watcher arrives at a running game: the members, their full fields, who is out,
// "ingame"; then the game goes on and a new one starts. It has no number and no game,
// holds every field as another's, and nothing it does sends anything or asks anyone.
TEST(WatcherSession, FollowsTheChannelAndSendsNothing) {
  Session session = Session::watcher();
  EXPECT_TRUE(session.watching_only());
  const std::string full_1 = std::string(263, '0') + "1";  // player 1: one block, bottom right
  const std::string full_3 = "2" + std::string(263, '0');  // player 3: one block, top left
  const std::vector<std::string> arrival = {
      "playerjoin 1 Ann", "team 1 red", "playerjoin 3 <b>Cy</b>", "team 3 ", "f 1 " + full_1,
      "f 3 " + full_3, "lvl 1 4", "playerlost 3", "ingame"};
  for (const std::string& line : arrival) session.receive(line, 0);
  EXPECT_EQ(session.own(), 0);
  EXPECT_TRUE(session.in_channel());
  EXPECT_EQ(session.game_state(), GameState::RUNNING);
  EXPECT_EQ(session.engine(), nullptr);
  EXPECT_EQ(session.player(1).field.at(11, 21), 1);
  EXPECT_EQ(session.player(3).field.at(0, 0), 2);
  EXPECT_EQ(session.player(3).nick, "<b>Cy</b>");
  EXPECT_EQ(session.player(1).level, 4);
  EXPECT_TRUE(session.player(1).playing);
  EXPECT_TRUE(session.player(3).out);
  EXPECT_FALSE(session.player(3).playing);
  EXPECT_EQ(session.operator_number(), 1);
  EXPECT_FALSE(session.is_chanop());

  // Updates of the others go on; the own actions and requests do nothing at all.
  session.receive("f 1 \"33", 10);  // colour 1 at the top left
  EXPECT_EQ(session.player(1).field.at(0, 0), 1);
  EXPECT_EQ(session.player(1).field.at(11, 21), 1);
  session.take_events();
  session.tick(0);
  session.tick(60000);
  session.move(1);
  session.rotate(1);
  session.soft_drop();
  session.hard_drop();
  session.discard_special();
  EXPECT_FALSE(session.use_special(1));
  session.say("hello");
  session.say("/me waves");
  session.say("/team blue");
  EXPECT_FALSE(session.change_team("blue"));
  EXPECT_FALSE(session.ask_stop());
  EXPECT_FALSE(session.toggle_pause());
  EXPECT_EQ(session.take_output(), "");
  EXPECT_TRUE(session.take_events().empty()) << "no refusal to report either";
  EXPECT_TRUE(session.partyline().empty());

  // A server that (wrongly) gives it a number or kicks number 0 makes it no player.
  session.receive("playernum 2", 20);
  session.receive("kick 0", 20);
  EXPECT_EQ(session.own(), 0);
  EXPECT_FALSE(session.player(2).present);
  EXPECT_FALSE(session.kicked());

  // The partyline is read, a pause and the end are followed, the winner is another.
  session.receive("pline 1 hi <i>all</i>", 30);
  session.receive("pause 1", 30);
  EXPECT_EQ(session.game_state(), GameState::PAUSED);
  session.receive("pause 0", 30);
  session.receive("endgame", 40);
  session.receive("playerwon 1", 40);
  EXPECT_EQ(session.winner(), 1);
  EXPECT_FALSE(session.won());
  ASSERT_FALSE(session.partyline().empty());
  EXPECT_EQ(session.partyline().back(), "<Ann> hi <i>all</i>");

  // A new game clears the fields and starts no game of its own.
  session.take_events();
  session.receive(NEWGAME_SQUARES, 50);
  EXPECT_EQ(session.game_state(), GameState::RUNNING);
  EXPECT_EQ(session.engine(), nullptr);
  EXPECT_EQ(filled(session.player(1).field), 0);
  EXPECT_TRUE(session.player(3).playing);
  EXPECT_FALSE(session.player(3).out);
  session.tick(50);
  session.tick(5000);
  EXPECT_EQ(session.take_output(), "");
  const auto events = session.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::GAME_STARTED);
}

// A watcher of a channel whose game is stopped, empty or not: nobody's operator, and
// a watcher never reports itself out or as the winner.
TEST(WatcherSession, StoppedAndEmptyChannels) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int players;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0},
      {"two players, no game", {"playerjoin 2 Bo", "team 2 ", "playerjoin 4 Di", "team 4 x"}, 2},
      {"the last player left", {"playerjoin 2 Bo", "playerleave 2"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = Session::watcher();
    for (const std::string& line : c.lines) session.receive(line, 0);
    EXPECT_EQ(session.player_count(), c.players);
    EXPECT_EQ(session.game_state(), GameState::STOPPED);
    EXPECT_FALSE(session.is_chanop());
    EXPECT_FALSE(session.ask_start());
    EXPECT_EQ(session.take_output(), "");
    for (const Event& e : session.take_events()) {
      EXPECT_NE(e.kind, EventKind::NOT_OPERATOR);
      EXPECT_NE(e.kind, EventKind::PLAYER_OUT);
    }
  }
}

}  // namespace
