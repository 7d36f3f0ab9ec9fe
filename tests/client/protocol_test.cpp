// Messages: a table of what the server sends with the record each parses to, a list
// of malformed ones that are skipped, the builders' exact bytes, and login lines that
// the server's own decoder reads back for many random keys and seeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "login/login_decoder.h"
#include "client/core/listing.h"
#include "client/core/protocol.h"
#include "client/core/texts.h"

using namespace client;

namespace {

TEST(Protocol, ParsesEveryServerMessage) {
  struct Case {
    std::string line;
    MessageKind kind;
    int number;
    int value;
    int sender;
    std::string text;
  };
  // Columns after the kind are number, value, sender and text, and what a message lacks stays 0 or
  // empty. In sb the first number is the target and the last the sender. A leading 0x04 is
  // stripped from a pline text while 0x14 stays, and a team name may be empty as long as the space
  // after the number is there.
  const std::vector<Case> cases = {
      {"playernum 3", MessageKind::PLAYERNUM, 3, 0, 0, ""},
      {"playerjoin 2 Bob", MessageKind::PLAYERJOIN, 2, 0, 0, "Bob"},
      {"playerleave 5", MessageKind::PLAYERLEAVE, 5, 0, 0, ""},
      {"team 4 The Reds", MessageKind::TEAM, 4, 0, 0, "The Reds"},
      {"team 4 ", MessageKind::TEAM, 4, 0, 0, ""},
      {"pline 2 \x04hello there", MessageKind::PLINE, 2, 0, 0, "hello there"},
      {"pline 0 \x14You have timed out!", MessageKind::PLINE, 0, 0, 0, "\x14You have timed out!"},
      {"plineact 1 waves", MessageKind::PLINEACT, 1, 0, 0, "waves"},
      {"gmsg <Bob> hi", MessageKind::GMSG, 0, 0, 0, "<Bob> hi"},
      {"f 6 !33", MessageKind::FIELD, 6, 0, 0, "!33"},
      {"f 1 ", MessageKind::FIELD, 1, 0, 0, ""},
      {"lvl 2 17", MessageKind::LEVEL, 2, 17, 0, ""},
      {"sb 3 a 1", MessageKind::SPECIAL, 3, 0, 1, "a"},
      {"sb 0 cs2 4", MessageKind::SPECIAL, 0, 0, 4, "cs2"},
      {"endgame", MessageKind::ENDGAME, 0, 0, 0, ""},
      {"ingame", MessageKind::INGAME, 0, 0, 0, ""},
      {"pause 1", MessageKind::PAUSE, 0, 1, 0, ""},
      {"playerlost 4", MessageKind::PLAYERLOST, 4, 0, 0, ""},
      {"playerwon 1", MessageKind::PLAYERWON, 1, 0, 0, ""},
      {"noconnecting Nickname already exists on server!", MessageKind::NOCONNECTING, 0, 0, 0,
       "Nickname already exists on server!"},
      {"kick 2", MessageKind::KICK, 2, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto m = parse_message(c.line);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->number, c.number);
    EXPECT_EQ(m->value, c.value);
    EXPECT_EQ(m->sender, c.sender);
    EXPECT_EQ(m->text, c.text);
  }
}

TEST(Protocol, ParsesNewgameAndWinlist) {
  // The two frequency strings are 14 + 15 = 29 and 32 + 1 = 33 digits long. The odd 9 at the end
  // shows that the last digit is read too.
  const std::string newgame = "newgame 0 1 2 1 1 1 18 " + std::string(14, '3') +
                              std::string(15, '1') + " " + std::string(32, '1') + "9 1 0";
  const auto m = parse_message(newgame);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->kind, MessageKind::NEWGAME);
  EXPECT_EQ(m->settings.special_capacity, 18);
  EXPECT_EQ(m->settings.block_frequencies, std::string(14, '3') + std::string(15, '1'));
  EXPECT_EQ(m->settings.special_frequencies, std::string(32, '1') + "9");
  EXPECT_TRUE(m->settings.average_levels);
  EXPECT_FALSE(m->settings.classic_rules);
  // Writing the settings back must give the same line, which also covers the numbers before the 18
  // that no check above names.
  EXPECT_EQ("newgame " + game_settings_text(m->settings), newgame);

  // A space does not end an entry by itself, as Red Team shows, and the score follows the last
  // semicolon, so semi;colon;1 is the name semi;colon with score 1.
  const auto w = parse_message("winlist pAlice;9 tRed Team;3 tsemi;colon;1");
  ASSERT_TRUE(w.has_value());
  ASSERT_EQ(w->winlist.size(), 3u);
  EXPECT_EQ(w->winlist[0].name, "Alice");
  EXPECT_FALSE(w->winlist[0].team);
  EXPECT_EQ(w->winlist[0].score, 9);
  EXPECT_EQ(w->winlist[1].name, "Red Team");
  EXPECT_TRUE(w->winlist[1].team);
  EXPECT_EQ(w->winlist[2].name, "semi;colon");
  EXPECT_EQ(w->winlist[2].score, 1);
  const auto empty = parse_message("winlist");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->winlist.empty());
}

TEST(Protocol, SkipsUnknownAndMalformedMessages) {
  // Near misses of valid messages: a missing field, trailing junk after a number, an upper-case
  // name. The second newgame has ten fields where eleven are needed; the third has all eleven and
  // must be refused for what they contain.
  for (const std::string line :
       {"", "hello", "playernum", "playernum x", "playernum 3x", "playerjoin 2", "lvl 2",
        "sb 3 a", "sb x a 1", "pause", "newgame 0 1 2", "newgame 0 1 2 1 1 1 18 38 12 1",
        "newgame 0 1 2 1 1 1 18 88 12 1 1", "winlist xAlice;3", "winlist pAlice;", "f x 0",
        "PLAYERNUM 3"}) {
    EXPECT_FALSE(parse_message(line).has_value()) << line;
  }
}

TEST(Protocol, BuildsExactMessages) {
  EXPECT_EQ(team_message(3, "red"), "team 3 red\xff");
  // The space stays when the name is empty, matching the form the parser accepts for a player
  // without a team.
  EXPECT_EQ(team_message(3, ""), "team 3 \xff");
  EXPECT_EQ(pline_message(2, "hi all"), "pline 2 hi all\xff");
  EXPECT_EQ(plineact_message(2, "waves"), "plineact 2 waves\xff");
  EXPECT_EQ(field_message(1, "!33"), "f 1 !33\xff");
  EXPECT_EQ(level_message(1, 12), "lvl 1 12\xff");
  // Target first, sender last, the same order in which the parser reads sb.
  EXPECT_EQ(special_message(0, "cs4", 5), "sb 0 cs4 5\xff");
  EXPECT_EQ(startgame_message(true, 1), "startgame 1 1\xff");
  EXPECT_EQ(startgame_message(false, 1), "startgame 0 1\xff");
  EXPECT_EQ(pause_message(true, 2), "pause 1 2\xff");
  EXPECT_EQ(playerlost_message(4), "playerlost 4\xff");
  // Queries end in a line feed, unlike the messages above, which end in 0xFF.
  EXPECT_EQ(query_line(QUERY_CHANNELS), "listchan\n");
  // Typed text cannot end its message early and slip in one of its own.
  EXPECT_EQ(pline_message(2, "hi\xffstartgame 1 2\n"), "pline 2 histartgame 1 2\xff");
  EXPECT_EQ(team_message(2, "a\rb\xff"), "team 2 ab\xff");
}

TEST(Protocol, LoginLinesDecodeOnTheServerForEveryKey) {
  // A fixed seed makes a failure repeatable, and sharing one generator across the loop gives the
  // logins varying random draws.
  Rng rng(2024);
  for (int i = 0; i < 300; ++i) {
    const std::string nick = "Player" + std::to_string(i);
    std::string line = login_message(nick, rng);
    // Checked before the pop, so that what is removed is the end mark and not a digit of the
    // login.
    ASSERT_EQ(line.back(), MESSAGE_END);
    line.pop_back();
    // Zero means success. The decoder works in place and leaves the plain login in the same
    // string, still as hex, which is why hex_to_text reads it afterwards.
    ASSERT_EQ(decode_login(line), 0) << line;
    EXPECT_EQ(hex_to_text(line), "brikkastart " + nick + " 1.13");
  }
  // Two connections get different lines for the same nickname.
  EXPECT_NE(login_message("same", rng), login_message("same", rng));
  // A key of five digits, the longest the server learns.
  std::string five = encode_login_text("brikkastart Bob 1.13", 0x20, "31415");
  ASSERT_EQ(decode_login(five), 0);
  EXPECT_EQ(hex_to_text(five), "brikkastart Bob 1.13");
}

TEST(Protocol, NicknamesAndAttributes) {
  EXPECT_TRUE(valid_nick("Bob"));
  // Thirty characters is the longest nickname accepted; 31 is refused.
  EXPECT_TRUE(valid_nick(std::string(30, 'x')));
  EXPECT_FALSE(valid_nick(std::string(31, 'x')));
  EXPECT_FALSE(valid_nick(""));
  EXPECT_FALSE(valid_nick("two words"));
  EXPECT_FALSE(valid_nick("bell\x07"));
  // Only the attribute bytes go; the text between them stays. The literal is cut after \x14
  // because a hex escape would otherwise swallow the digit 1.
  EXPECT_EQ(strip_attributes("\x11(\x14" "1\x11) \x05#lineblox"), "(1) #lineblox");
}

// What a server sends, made fit for a terminal outside the screen: no escape sequence
// survives, 7-bit or 8-bit, and printable UTF-8 stays as it is.
TEST(Protocol, TextsForATerminalCarryNoEscape) {
  // A blanked ESC leaves the rest of its sequence as plain text, and a line feed is kept. Question
  // marks count bytes when the input is not valid UTF-8: the overlong pair gives two, the
  // surrogate three, the cut arrow two. A C1 control correctly encoded as C2 9B is one character
  // and gives one. Without UTF-8, each byte of the é gives its own.
  const struct {
    const char* text;
    bool utf8;
    const char* shown;
  } cases[] = {
      {"\x14You timed out\x11", true, "You timed out"},      // attribute bytes dropped
      {"a\x1b[2Jb\x1b]0;T\x07", true, "a [2Jb ]0;T "},      // ESC and BEL blanked
      {"cr\rbs\x7f" "del", true, "cr bs del"},
      {"two\nlines", true, "two\nlines"},
      {"8-bit \x9b" "2J and \xc2\x9b" "2J", true, "8-bit ?2J and ?2J"},  // C1 raw and in UTF-8
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x99\x82", true, "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x99\x82"},
      {"caf\xc3\xa9", false, "caf??"},
      {"over\xc0\xaflong \xed\xa0\x80 cut\xe2\x86", true, "over??long ??? cut??"},
      {"\xff\xfe", true, "??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_text(c.text, c.utf8), c.shown) << c.text;
  }
}

// A server that answers a query without end fills no memory: past the bound the
// listing ends, with nothing more asked.
TEST(Listing, EndlessAnswersEndTheListing) {
  Listing listing;
  ASSERT_EQ(listing.next_query(), QUERY_CHANNELS);
  listing.sent();
  // With its line end each line counts 1024 bytes, which is what makes the exact total below
  // predictable.
  const std::string line(1023, 'x');
  std::size_t sent = 0;
  // The second condition stops the loop even if the listing never reports that it is too long.
  while (!listing.too_long() && sent <= Listing::ANSWERS_MAX_BYTES) {
    listing.receive(line);
    sent += line.size() + 1;
  }
  EXPECT_TRUE(listing.too_long());
  // Reaching the bound exactly is still allowed; the one line that passes it ends the listing.
  EXPECT_EQ(sent, Listing::ANSWERS_MAX_BYTES + line.size() + 1) << "cut at the bound";
  EXPECT_EQ(listing.next_query(), "");
  // An empty query alone could also mean that all was answered, so a listing cut short must not
  // count as complete.
  EXPECT_FALSE(listing.complete());
}

}  // namespace
