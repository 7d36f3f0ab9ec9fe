// The team statement and channel entry, in process: refused statements, the team cut,
// the exact messages the newcomer and the members receive in their order (with a game
// stopped, running and paused), and the message-of-the-day pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "core/log.h"
#include "game/field.h"
#include "login/channel_entry.h"
#include "unit/fixture.h"

namespace {

std::string pair_about(int number, const std::string& nick) {
  return "playerjoin " + std::to_string(number) + " " + nick;
}
std::string team_about(int number, const std::string& team) {
  return "team " + std::to_string(number) + " " + team;
}
std::string greeting(const std::string& nick, const std::string& channel = "lineblox") {
  // The escape before "has" ends there because h is no hexadecimal digit; a word starting with a
  // to f would be swallowed into it.
  return "pline 0 \x0c" + nick + "\x04 \x0chas joined channel #" + channel;
}

class ChannelEntryTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    channel_ = &server.world.create_channel("lineblox");
    alice_ = &member(*channel_, "Alice", 1, {.team = "red"});
    bob_ = &member(*channel_, "Bob", 2);
    waiting_ = &member(*channel_, "???", 0, {.state = STATE_INIT});
    carol_ = &member(*channel_, "Carol", 3, {.state = STATE_TEAM});
  }
  Outcome state_team(const std::string& text) {
    std::string line = text;
    return handle_team_line(server, *carol_, line);
  }

  Channel* channel_ = nullptr;
  Client* alice_ = nullptr;
  Client* bob_ = nullptr;
  Client* waiting_ = nullptr;
  Client* carol_ = nullptr;
};

TEST_F(ChannelEntryTest, WrongStatementIsLoggedAndClosesWithoutAWord) {
  // The prefix must match to the byte: "team 3" lacks the blank after the number, 03 does not pass
  // for 3, and neither a second blank nor a tab replaces the single blank.
  const std::string lines[] = {"team 3",     "Team 3 blue", "TEAM 3 ", "team 2 blue",
                               "team 03 x",  "team  3 x",   "",        "team 3\tx"};
  for (const std::string& line : lines) {
    std::remove(LOG_FILE);
    ASSERT_EQ(state_team(line), Outcome::Removed) << line;
    EXPECT_TRUE(received(*carol_).empty()) << line;
    EXPECT_TRUE(closed(*carol_)) << line;
    // A control byte of the line is logged escaped ("\t" as "\x09").
    std::string logged = line;
    if (const auto tab = logged.find('\t'); tab != std::string::npos) logged.replace(tab, 1, "\\x09");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Incorrect TEAM statement - " + logged + "!\n"});
    EXPECT_TRUE(received(*alice_).empty());
    EXPECT_TRUE(received(*bob_).empty());
    EXPECT_EQ(count_members(*channel_), 3);
    carol_ = &member(*channel_, "Carol", 3, {.state = STATE_TEAM});
  }
}

TEST_F(ChannelEntryTest, TeamIsTheRestOfTheLineCutToThirty) {
  const std::string long_team(35, 't');
  // What follows the first blank belongs to the team, so "blue team " keeps its last blank and an
  // empty team is accepted; 35 letters lose five.
  const struct {
    std::string line, team;
  } cases[] = {{"team 3 ", ""}, {"team 3 blue team ", "blue team "}, {"team 3 " + long_team, long_team.substr(0, 30)}};
  for (const auto& c : cases) {
    ASSERT_EQ(state_team(c.line), Outcome::Kept);
    EXPECT_EQ(carol_->team, c.team);
    EXPECT_EQ(carol_->state(), STATE_CHANNEL);
    EXPECT_EQ(received(*alice_).back(), team_about(3, c.team));
    set_client_state(*carol_, STATE_TEAM);
    received(*carol_);
    received(*bob_);
  }
}

TEST_F(ChannelEntryTest, NewcomerAndMembersLearnOfEachOtherNewestFirst) {
  write_file("game.motd", "\n\n  Welcome!\n\n   second line\n");
  carol_->play_state = PLAY_LOST;  // whatever it was, entry clears it
  ASSERT_EQ(state_team("team 3 blue"), Outcome::Kept);
  EXPECT_EQ(carol_->play_state, PLAY_NONE);

  // Bob was seated after Alice and so comes first; the message of the day follows the pairs, and
  // the greeting closes the entry.
  EXPECT_EQ(received(*carol_), (std::vector<std::string>{
                                     pair_about(2, "Bob"), team_about(2, ""),
                                     pair_about(1, "Alice"), team_about(1, "red"),
                                     "pline 0 Welcome!", "pline 0 second line", greeting("Carol")}));
  const std::vector<std::string> about_carol{pair_about(3, "Carol"), team_about(3, "blue")};
  EXPECT_EQ(received(*alice_), about_carol);
  EXPECT_EQ(received(*bob_), about_carol);
  EXPECT_TRUE(received(*waiting_).empty());
  EXPECT_EQ(log_lines().back(), "#lineblox-Carol New connection\n");
}

TEST_F(ChannelEntryTest, PairAboutAMemberIsOnePieceOfOutput) {
  ASSERT_EQ(state_team("team 3 blue"), Outcome::Kept);
  // Raw bytes instead of received, so the 0xff ending each message is checked and nothing may
  // stand between the two.
  EXPECT_EQ(peer(*alice_).bytes(), "playerjoin 3 Carol\xff" "team 3 blue\xff");
}

TEST_F(ChannelEntryTest, GameInProgressIsShownAndTheNewcomerSitsItOut) {
  for (GameState state : {GAME_RUNNING, GAME_PAUSED}) {
    channel_->game_state = state;
    alice_->play_state = PLAY_LOST;
    alice_->field[0] = 6;                           // cell (0, 0): 'a'
    // The array runs column by column but the message row by row: these cells lie FIELD_HEIGHT
    // apart here, yet open the text side by side as "a3", with 262 zeros after them.
    alice_->field[1 * FIELD_HEIGHT + 0] = 3;        // cell (1, 0)
    bob_->play_state = PLAY_ACTIVE;
    ASSERT_EQ(state_team("team 3 "), Outcome::Kept);

    // The pairs about all members come before the first field. Alice's "playerlost 1" precedes her
    // field, while Bob, still playing, has none.
    std::vector<std::string> expected{
        pair_about(2, "Bob"),       team_about(2, ""),
        pair_about(1, "Alice"),  team_about(1, "red"),
        "f 2 " + std::string(264, '0'), "playerlost 1",
        "f 1 a3" + std::string(262, '0'), "ingame"};
    if (state == GAME_PAUSED) expected.push_back("pause 1");
    expected.push_back(greeting("Carol"));
    EXPECT_EQ(received(*carol_), expected);
    const std::vector<std::string> members_see{pair_about(3, "Carol"), team_about(3, ""),
                                               "playerlost 3"};
    EXPECT_EQ(received(*alice_), members_see);
    EXPECT_EQ(received(*bob_), members_see);
    // Members are told "playerlost 3", yet the newcomer's own state is PLAY_NONE, not PLAY_LOST.
    EXPECT_EQ(carol_->play_state, PLAY_NONE);
    set_client_state(*carol_, STATE_TEAM);
  }
}

TEST(MotdPieces, ReadLikeTheLineScanThatSkipsWhiteSpaceAfterEachPiece) {
  const std::string x1023(1023, 'x');
  struct Case {
    std::string content;
    std::vector<std::string> pieces;
  };
  // A piece ends at a line break or after 1023 characters, then white space is skipped. That is
  // why an indent survives at the very start but not on the second line, and why "\r" stays at the
  // end of "a\r".
  const std::vector<Case> cases = {
      {"", {}},
      {"\n\n \n", {}},
      {"Hello\nWorld", {"Hello", "World"}},
      {"  indented first\n  indented second\n", {"  indented first", "indented second"}},
      {"\n\nfirst\n\n\t\nsecond\n", {"first", "second"}},
      {"a\r\nb", {"a\r", "b"}},
      {x1023 + "yy\n", {x1023, "yy"}},
      {x1023 + " \n yy", {x1023, "yy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(motd_pieces(c.content), c.pieces) << c.content;
}

TEST_F(ChannelEntryTest, MissingOrEmptyMotdSendsNothing) {
  write_file("game.motd", "");
  ASSERT_EQ(state_team("team 3 "), Outcome::Kept);
  const auto got = received(*carol_);
  // Two messages each about Bob and Alice and the greeting make 5; an empty piece sent as a
  // message would make 6.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got.back(), greeting("Carol"));
}

}  // namespace
