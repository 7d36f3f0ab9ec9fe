// The partyline commands seen from real clients: /help, /list and /who lines, /join
// during running games, /kick, /move, /op against game.secure, /set reaching the next
// game start, /winlist and /clear against game.winlist, /save and /reset on game.conf.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

// Parentheses pick the count-and-character constructor, giving 264 zeros; braces would build a
// two-character string. It is the text expected after "f N " for a member whose field is still
// empty.
const std::string FIELD_CLEAR(264, '0');

// Shared by every test here: one server process and the table of its clients. Configuration files
// are written first, then start() is called, then clients join. The asserts in start() and
// authenticate() return only from the helper, so a test runs on after a failure there. Members are
// destroyed in reverse order, table_ before server_.
class CommandsE2E : public ::testing::Test {
 protected:
  // Files in place before the start; the server is started by the test.
  void start() { ASSERT_NO_FATAL_FAILURE(server_.start_ok()); }

  // `source`: a loopback address of the client's own ("" for 127.0.0.1).
  TestClient& joined(const std::string& nick, const std::string& team = "",
                     const std::string& source = "") {
    return table_.join(nick, team, 0, source);
  }
  // A partyline line from `client` with its current number.
  void say(TestClient& client, int number, const std::string& text) {
    client.send("pline " + std::to_string(number) + " " + text);
  }
  // Sends a command and returns everything the sender receives for it.
  Messages command(TestClient& client, int number, const std::string& text) {
    // The number must be the one the client holds at that moment, since it goes into the line
    // sent. The result also holds whatever others caused and the client has not read yet, which is
    // why tests settle or sync before they compare.
    say(client, number, text);
    return table_.sync(client);
  }
  void authenticate(TestClient& client, int number) {
    // Writing the file while the server runs is enough, because /op reads it at each attempt. It
    // replaces the whole file, so an earlier password no longer counts.
    server_.write_file("game.secure", "op_password=secret\n");
    // The literal is split after \x14 because a hexadecimal escape takes every hexadecimal digit
    // that follows, and the A would become part of it. The other split literals in these tests
    // have the same reason.
    ASSERT_EQ(command(client, number, "/op secret"),
              Messages{"pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP"});
  }

  ServerProcess server_;
  Table table_;
};

// Builds one 48-byte row: the kind at byte 0, the name from byte 1, the score in bytes 32 to 39
// with the lowest byte first, and a 1 at byte 40 for a row in use. The score 1234 is 0x4d2, so
// byte 32 is 0xd2, byte 33 is 0x04 and the rest stay zero. A name longer than 31 bytes would run
// into the score.
std::string winlist_record(char kind, const std::string& name, std::uint64_t score) {
  std::string record(48, '\0');
  record[0] = kind;
  record.replace(1, name.size(), name);
  for (int i = 0; i < 8; ++i) record[32 + i] = static_cast<char>((score >> (8 * i)) & 0xff);
  record[40] = 1;
  return record;
}

// The file has a fixed size of 100 rows of 48 bytes, 4800 in all. Four records fill 192 bytes and
// the rest is zero, which leaves those rows unused; records past the hundredth would be cut off.
std::string winlist_file(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record;
  file.resize(4800, '\0');
  return file;
}

TEST_F(CommandsE2E, HelpFollowsTheConfiguredLevels) {
  // Three cases in one configuration: level 0 removes a command from the list, level 3 gives it
  // the (!) mark, and level 1 leaves it without a mark.
  server_.write_file("game.conf", "command_who=0\ncommand_kick=3\ncommand_set=1\n");
  start();
  TestClient& alice = joined("Alice");
  const Messages help = command(alice, 1, "/help");
  // Each command takes two lines after the header, so 1 + 15 * 2 = 31. The third command, /kick,
  // therefore starts at index 1 + 2 * 2 = 5.
  ASSERT_EQ(help.size(), 31u);  // the header and 15 commands, /who left out
  EXPECT_EQ(help[0],
            "pline 0 V1.13.16 - Built in server commands \x17(*) \x04requires 'op', \x14(!) "
            "\x04requires '/op'");
  EXPECT_EQ(help[5], "pline 0   \x14/kick \x05<playernumber(s)>");
  EXPECT_EQ(help[6], "pline 0       \x14(!) \x04Kicks player(s) from the server");
  EXPECT_EQ(help[25], "pline 0   \x14/set");
  EXPECT_EQ(help[26], "pline 0            \x04Set Channel Config. Type \x05/set \x14HELP");
  EXPECT_EQ(help[29], "pline 0   \x14/winlist \x05[n]");
  // A command at level 0 is not merely hidden: calling it is answered like a command that does not
  // exist.
  EXPECT_EQ(command(alice, 1, "/who"), Messages{"pline 0 \x14" "Invalid /COMMAND!"});
}

TEST_F(CommandsE2E, HelpWithTheDefaultLevels) {
  start();
  TestClient& alice = joined("Alice");
  const Messages help = command(alice, 1, "/HELP");
  // With /who listed there are 1 + 16 * 2 = 33 lines, and /winlist ends at index 32 instead of 30.
  // The upper-case /HELP shows that the case of a command name does not matter.
  ASSERT_EQ(help.size(), 33u);
  EXPECT_EQ(help[1], "pline 0   \x14/clear");
  EXPECT_EQ(help[2], "pline 0       \x14(!) \x04" "Clears the winlist");
  EXPECT_EQ(help[3], "pline 0   \x14/join \x05<#channel|channel number>");
  EXPECT_EQ(help[4], "pline 0            \x04Joins or creates a virtual lineblox channel");
  EXPECT_EQ(help[9], "pline 0   \x14/me \x05<action>");
  EXPECT_EQ(help[10], "pline 0            Performs an action");
  EXPECT_EQ(help[12], "pline 0       \x17(*) \x04Moves a player to a new playernumber");
  EXPECT_EQ(help[16], "pline 0            Gain AUTHENTICATED OP status");
  EXPECT_EQ(help[26], "pline 0            \x04Set Channel Config. Type \x05/set \x14HELP");
  EXPECT_EQ(help[32], "pline 0            \x04" "Displays the top n players");
}

TEST_F(CommandsE2E, ListAndWhoWithAndWithoutAnAuthenticatedOp) {
  server_.write_file("game.conf", "maxchannels=3\n");
  start();
  TestClient& alice = joined("Alice", "red");
  TestClient& bob = joined("Bob");
  // Only the first line is compared, since a channel change sends the mover further messages after
  // it.
  EXPECT_EQ(command(bob, 2, "/join #second").front(),
            "pline 0 \x0c" "Created new Channel - \x05#second\x04");
  // Takes Bob's departure out of Alice's pending messages; otherwise it would show up in the
  // answer to her /list.
  table_.settle();
  EXPECT_EQ(command(alice, 1, "/list"),
            (Messages{
                "pline 0 \x11Lineblox Channel Lister - (Type \x14/join \x05#channelname\x11)",
                "pline 0 \x11(\x14" "1\x11) \x05#lineblox\t\x11[\x17OPEN\x05-1/6\x11]"
                "                  (50)   \x04",
                "pline 0 \x11(\x05" "2\x11) \x05#second\t\x11[\x17OPEN\x05-1/6\x11]"
                "                  (50)   \x04",
            }));
  // The asker's own row is coloured \x14 and the other \x06. Bob is listed although he is in
  // another channel, and as he is alone there, the 2 in his row is not his player number.
  const Messages rows{
      "pline 0 \x11(\x14" "1\x11) \x14" "Alice          \t\x17red              \t\x05#lineblox",
      "pline 0 \x11(\x06" "2\x11) \x06" "Bob            \t\x17                 \t\x05#second",
  };
  Messages expected{"pline 0 \x11Nickname\tTeam            \tChannel"};
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(command(alice, 1, "/who"), expected);

  authenticate(alice, 1);
  expected = {"pline 0 \x11Nickname\tTeam            \tChannel\tIP"};
  // The rows stay the same and only gain a last column: addresses are shown once the asker is an
  // authenticated op.
  for (const std::string& row : rows) expected.push_back(row + "\tlocalhost");
  EXPECT_EQ(command(alice, 1, "/who"), expected);
}

TEST_F(CommandsE2E, JoinDuringRunningGamesSeenFromAllSides) {
  server_.write_file("game.conf", "maxchannels=3\n");
  start();
  TestClient& alice = joined("Alice");
  TestClient& bob = joined("Bob");
  TestClient& carol = joined("Carol");
  TestClient& dave = joined("Dave");
  command(carol, 3, "/join #arena");  // Carol becomes 1 there, Dave 2
  command(dave, 4, "/j #arena");
  table_.settle();
  // Both channels now run a game, so Bob's move leaves one running game and enters another. Carol
  // can start hers because she holds number 1 in #arena.
  carol.send("startgame 1 1");
  alice.send("startgame 1 1");
  table_.settle();

  // The capital A still finds #arena, so no new channel is made.
  say(bob, 2, "/join #Arena");
  const Heard heard = table_.settle();
  // The order matters to a client: the old game ends and the old players leave, himself included,
  // before the new members appear. He learns his own number 3 only after them, then gets their
  // fields, and "ingame" comes last.
  EXPECT_EQ(heard[bob], (Messages{"pline 0 \x0cJoined existing Channel - \x05#arena\x04",
                                   "endgame", "playerleave 2", "playerleave 1",
                                   "playerjoin 2 Dave", "team 2 ", "playerjoin 1 Carol",
                                   "team 1 ", "playernum 3", "f 2 " + FIELD_CLEAR,
                                   "f 1 " + FIELD_CLEAR, "ingame"}));
  // Bob was Alice's only opponent left in #lineblox, so his leaving ends her game too.
  EXPECT_EQ(heard[alice], (Messages{"pline 0 \x06" "Bob\x04 \x06has joined channel #arena",
                                     "playerleave 2", "endgame"}));
  // The members learn that the newcomer sits the game out, as after a login.
  const Messages arrival{"playerjoin 3 Bob", "team 3 ",
                         "pline 0 \x0c" "Bob\x04 \x0chas joined channel #arena", "playerlost 3"};
  EXPECT_EQ(heard[carol], arrival);
  EXPECT_EQ(heard[dave], arrival);
  EXPECT_TRUE(server_.wait_for_log(" #arena-Bob joined channel\n"));

  // Bob watches the running game as a player who has lost: it goes on without him.
  dave.send("playerlost 2");
  // Dave's loss leaves Carol as the last one playing, because Bob has counted as lost since he
  // arrived. The end of the game is sent before its winner.
  EXPECT_EQ(bob.read_until("playerwon 1"), Messages{"endgame"});
}

TEST_F(CommandsE2E, KickListsAndSelfKick) {
  start();
  TestClient& alice = joined("Alice");
  TestClient& bob = joined("Bob");
  TestClient& carol = joined("Carol");
  // The argument is read digit by digit: "23" means players 2 and 3, not a player twenty-three.
  EXPECT_EQ(command(alice, 1, "/kick 23"),
            (Messages{"kick 2", "playerleave 2", "kick 3", "playerleave 3"}));
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_TRUE(carol.wait_closed());
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Alice: Kicked Bob from server\n"));

  TestClient& dave = joined("Dave");  // number 2, freed by Bob
  // Alice kicks herself with the first digit, and the 2 after it is not carried out: Dave stays.
  // This uses say() because Alice's connection closes and could not be synced.
  say(alice, 1, "/kick 12");
  EXPECT_TRUE(alice.wait_closed());
  EXPECT_EQ(table_.sync(dave), (Messages{"kick 1", "playerleave 1"}));
  // Dave is the chanop now and may kick.
  EXPECT_EQ(command(dave, 2, "/kick 9"), Messages{});
  // Moving to a free number tells the moved player the new number first and then that the old one
  // is empty.
  EXPECT_EQ(command(dave, 2, "/move 2 1"), (Messages{"playernum 1", "playerleave 2"}));
}

TEST_F(CommandsE2E, MoveSwapAndTheRunningGame) {
  start();
  TestClient& alice = joined("Alice");
  TestClient& bob = joined("Bob");
  TestClient& carol = joined("Carol");
  // Bob holds number 2 and is not the chanop, so he is refused before any game runs.
  EXPECT_EQ(command(bob, 2, "/move 1 2"),
            Messages{"pline 0 \x14You do NOT have access to that command!"});

  say(alice, 1, "/move 3 5");
  Heard heard = table_.settle();
  // Number 5 is free, so this is a plain move: Carol gets her new number, while the others see her
  // join as 5 before 3 is left.
  EXPECT_EQ(heard[carol], (Messages{"playernum 5", "playerleave 3"}));
  EXPECT_EQ(heard[alice], (Messages{"playerjoin 5 Carol", "playerleave 3"}));
  EXPECT_EQ(heard[bob], (Messages{"playerjoin 5 Carol", "playerleave 3"}));

  say(alice, 1, "/move 1 2");
  heard = table_.settle();
  // In a swap both numbers stay taken, so nobody gets a "playerleave"; each new "playerjoin"
  // replaces the name held under that number.
  EXPECT_EQ(heard[alice], (Messages{"playernum 2", "playerjoin 1 Bob"}));
  EXPECT_EQ(heard[bob], (Messages{"playernum 1", "playerjoin 2 Alice"}));
  EXPECT_EQ(heard[carol], (Messages{"playerjoin 2 Alice", "playerjoin 1 Bob"}));
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Alice swaps player Alice(1) with Bob(2)\n"));

  bob.send("startgame 1 1");  // Bob holds 1 now and is the chanop
  table_.settle();
  const Messages unavailable{
      "pline 0 \x14" "Command unavailable while a game is in progress. Stop it first."};
  EXPECT_EQ(command(bob, 1, "/move 1 3"), unavailable);
  // Alice is no longer the chanop, yet she gets the same answer as Bob and not the refusal of
  // access: the running game is checked before the level.
  EXPECT_EQ(command(alice, 2, "/move 1 3"), unavailable);
}

TEST_F(CommandsE2E, OpReadsGameSecureAtEveryAttempt) {
  // A failed /op makes the next one from the same address wait, so every attempt here
  // that must be checked comes from an address that has not failed yet.
  start();
  ASSERT_TRUE(server_.file_exists("game.secure"));  // the template, no password
  TestClient& alice = joined("Alice", "", "127.0.0.2");
  TestClient& bob = joined("Bob", "", "127.0.0.3");
  TestClient& carol = joined("Carol", "", "127.0.0.4");
  TestClient& dave = joined("Dave", "", "127.0.0.5");
  const Messages refused{"pline 0 Invalid Password! (Attempt logged)"};
  // This is the password shown in the template's commented-out line, which must not work as long
  // as it is a comment.
  EXPECT_EQ(command(bob, 2, "/op bkej1chbv"), refused);
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Bob Failed attempt to gain OP status\n"));

  server_.write_file("game.secure", "op_password=secret\n");
  // The trailing space belongs to the password, so the text differs from the one in the file and
  // is refused.
  EXPECT_EQ(command(carol, 3, "/op secret "), refused);
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Carol Failed attempt to gain OP status\n"));
  EXPECT_EQ(command(dave, 4, "/op secret"),
            Messages{"pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP"});
  EXPECT_EQ(command(dave, 4, "/clear"), Messages{"winlist"});  // level 3 now

  server_.write_file("game.secure", "op_password=changed\n");
  // The /clear above sent a "winlist" to the other members as well. Without this, Alice's would be
  // mixed into her /op answer below.
  table_.settle();
  // Dave is already an authenticated op, but the attempt is still checked against the file as it
  // is now.
  EXPECT_EQ(command(dave, 4, "/op secret"), refused);
  std::remove(server_.path("game.secure").c_str());
  // With the file gone there is no password to match, so the attempt fails, and the template is
  // written again.
  EXPECT_EQ(command(alice, 1, "/op changed"), refused);
  EXPECT_NE(server_.read_file("game.secure").find("#op_password=bkej1chbv\n"), std::string::npos);
}

TEST_F(CommandsE2E, SetChangesReachTheNextGameStart) {
  start();
  TestClient& alice = joined("Alice");
  const std::string updated = "pline 0 \x11Settings Updated!";
  // The seven shares add up to 100 and are therefore accepted, unlike the nine ones of the SPECIAL
  // line below, which add up to 9 and change nothing.
  EXPECT_EQ(command(alice, 1, "/set BLOCK 10 10 10 10 10 10 40"), Messages{updated});
  EXPECT_EQ(command(alice, 1, "/set rules 5 3 1 1 1 12 0 1"), Messages{updated});
  EXPECT_EQ(command(alice, 1, "/set SPECIAL 1 1 1 1 1 1 1 1 1"),
            Messages{"pline 0 \x11" "All Parameters must add up to 100%"});
  alice.send("startgame 1 1");
  // The message spells out shares as digits, one per percent: six groups of ten and one of forty,
  // 100 in all.
  const std::string blocks = std::string(10, '3') + std::string(10, '5') + std::string(10, '2') +
                             std::string(10, '4') + std::string(10, '6') + std::string(10, '7') +
                             std::string(40, '1');
  // These are the shares from before the refused change: 32 + 18 + 1 + 11 + 3 + 14 + 1 + 6 + 14 =
  // 100.
  const std::string specials = std::string(32, '1') + std::string(18, '2') + "3" +
                               std::string(11, '4') + "555" + std::string(14, '6') + "7" +
                               std::string(6, '8') + std::string(14, '9');
  // The first six rules appear in the order they were given; the last two, 0 and 1, come after the
  // digit tables and in reverse, as "1 0".
  EXPECT_EQ(alice.read_message(), "newgame 0 5 3 1 1 1 12 " + blocks + " " + specials + " 1 0");
}

TEST_F(CommandsE2E, WinlistLinesAndClear) {
  // The file must be there before the start. The names differ only in case on purpose: "Alice" and
  // "alice", "red" and "Red" stay separate entries, and the two with score 3 keep their order in
  // the file.
  server_.write_file("game.winlist",
                     winlist_file({winlist_record('p', "Alice", 1234), winlist_record('t', "red", 6),
                                   winlist_record('t', "Red", 3), winlist_record('p', "alice", 3)}));
  start();
  TestClient& alice = joined("Alice", "red");
  // Alice's own entry and her team's are coloured \x14, the others \x04. Scores are right-aligned
  // to the width of 1234.
  EXPECT_EQ(command(alice, 1, "/winlist"),
            (Messages{"pline 0 \x05Top 10 Winlist", "pline 0 \x14" "1. 1234 - Player Alice",
                      "pline 0 \x14" "2.    6 - Team red", "pline 0 \x04" "3.    3 - Team Red",
                      "pline 0 \x04" "4.    3 - Player alice"}));
  EXPECT_EQ(command(alice, 1, "/winlist 1"),
            (Messages{"pline 0 \x05Top 1 Winlist", "pline 0 \x14" "1. 1234 - Player Alice"}));
  // 0 and 101 lie just outside the table's 100 rows. A space with no number after it does not fall
  // back to the default of ten either.
  for (const std::string text : {"/winlist 0", "/winlist 101", "/winlist abc", "/winlist "}) {
    EXPECT_EQ(command(alice, 1, text), Messages{}) << text;
  }

  TestClient& bob = joined("Bob");
  // Alice is the chanop, but that is not enough here: clearing needs an authenticated op.
  EXPECT_EQ(command(alice, 1, "/clear"),
            Messages{"pline 0 \x14You do NOT have access to that command!"});
  authenticate(alice, 1);
  // The message without entries is the new, empty list, and every member of the channel gets it,
  // Bob included.
  EXPECT_EQ(command(alice, 1, "/clear"), Messages{"winlist"});
  EXPECT_EQ(table_.sync(bob), Messages{"winlist"});
  const std::string file = server_.read_file("game.winlist");
  // The file keeps its full size when cleared. This must be an assert, since the loop reads up to
  // byte 99 * 48 + 40 = 4792.
  ASSERT_EQ(file.size(), 4800u);
  for (std::size_t row = 0; row < 100; ++row) EXPECT_EQ(file[row * 48 + 40], 0) << row;
  EXPECT_EQ(command(alice, 1, "/winlist"), Messages{"pline 0 \x05Top 10 Winlist"});
}

TEST_F(CommandsE2E, SaveThenResetKeepsSettingsAndPersistentChannels) {
  start();
  // The server wrote this file itself at its start; saving unchanged settings must give the same
  // bytes.
  const std::string first_start = server_.read_file("game.conf");
  ASSERT_FALSE(first_start.empty());
  TestClient& alice = joined("Alice");
  authenticate(alice, 1);

  const Messages saved{"pline 0 \x11Game configuration and Persistant Channel info saved"};
  const Messages loaded{"pline 0 \x11Game configuration and Persistant Channel info loaded"};
  EXPECT_EQ(command(alice, 1, "/save"), saved);
  EXPECT_EQ(server_.read_file("game.conf"), first_start);

  // A persistent channel with its own settings is saved as a section and read back
  // into the same channel.
  EXPECT_EQ(command(alice, 1, "/persistant 1").size(), 1u);
  say(alice, 1, "/topic Fun");
  say(alice, 1, "/priority 7");
  say(alice, 1, "/set BLOCK 10 10 10 10 10 10 40");
  say(alice, 1, "/set MISC 0 1 1");
  // Takes the answers to the four commands above, so that the lists kept for comparison hold
  // nothing else.
  table_.sync(alice);
  const Messages list_before = command(alice, 1, "/list");
  const Messages block_before = command(alice, 1, "/set BLOCK");
  EXPECT_EQ(command(alice, 1, "/save"), saved);
  const std::string with_section = server_.read_file("game.conf");
  // The changed topic, priority and block share stand in a section named after the channel,
  // without its #.
  EXPECT_NE(with_section.find("[lineblox]\nmaxplayers=6\ntopic=Fun\npriority=7\nblock_leftl=10\n"),
            std::string::npos);
  EXPECT_NE(with_section.find("special_blockbomb=14\nstripcolour=0\n\n# End of File\n"),
            std::string::npos);

  // The round trip: after loading, the lists read as before, and saving again gives the same file,
  // so nothing is lost or added on the way.
  EXPECT_EQ(command(alice, 1, "/reset"), loaded);
  EXPECT_EQ(command(alice, 1, "/list"), list_before);
  EXPECT_EQ(command(alice, 1, "/set BLOCK"), block_before);
  EXPECT_EQ(command(alice, 1, "/save"), saved);
  EXPECT_EQ(server_.read_file("game.conf"), with_section);
}

TEST_F(CommandsE2E, SaveAndResetReportFilesTheyCannotUse) {
  start();
  TestClient& alice = joined("Alice");
  authenticate(alice, 1);
  std::remove(server_.path("game.conf").c_str());
  EXPECT_EQ(command(alice, 1, "/reset"), Messages{"pline 0 \x11No game configuration found!"});
  // A directory under the file's name makes the save fail even for a privileged user, whom mere
  // permission bits would not stop. It has to come after the /reset, which needs the name to be
  // absent.
  ASSERT_EQ(::mkdir(server_.path("game.conf").c_str(), 0755), 0);
  EXPECT_EQ(command(alice, 1, "/save"),
            Messages{"pline 0 \x11Game configuration could NOT be saved!"});
  EXPECT_TRUE(server_.wait_for_log(" Game configuration could NOT be saved!\n"));
}

// Numbers and names far past every limit: each command gets its usual answer (or its
// usual silence), numbers that do not fit are out of range, names are cut.
TEST_F(CommandsE2E, OversizedAndMalformedArgumentsAreAnsweredNotFatal) {
  // Leaves room for just one channel beside #lineblox.
  server_.write_file("game.conf", "maxchannels=2\n");
  start();
  TestClient& alice = joined("Alice");
  const std::string big(590, '9');
  // A channel name is cut to 16 characters with its #, so fifteen nines remain.
  const std::string cut_channel = "#" + std::string(15, '9');
  // The cases run in order on one connection, and the last two depend on it: twenty nines are cut
  // to a name that creates the channel, and the 590 nines are then cut to the same name and find
  // it existing. Alice so rejoins the channel she is in and gets number 1 again, which is why
  // every case can be sent as player 1.
  const struct {
    std::string command;
    Messages answer;
  } cases[] = {
      {"/kick " + big, {}},
      {"/msg " + big + " x", {}},
      {"/move " + big, {"pline 0 \x14/move \x05<playernumber> <newplayernumber>"}},
      {"/priority " + big,
       {"pline 0 \x11" "Channel priority should lie in the range of 0 to 99. 0 prevents people "
        "from automatically joining."}},
      {"/topic " + big,
       {"pline 0 \x0c" "Alice\x04\x0c changes the channel topic to " + std::string(30, '9')}},
      {"/winlist " + big, {}},
      {"/set RULES " + big, {"pline 0 \x11Not enough parameters. Try \x05/set \x14RULES"}},
      {"/op " + big, {"pline 0 Invalid Password! (Attempt logged)"}},
      // Not a channel number: a name, cut to fit, and the channel made for it.
      {"/j 99999999999999999999",
       {"pline 0 \x0c" "Created new Channel - \x05" + cut_channel + "\x04", "playerleave 1",
        "playernum 1"}},
      {"/j #" + big,
       {"pline 0 \x0cJoined existing Channel - \x05" + cut_channel + "\x04",
        "pline 0 \x06" "Alice\x04 \x06has joined channel " + cut_channel, "playerleave 1",
        "playernum 1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command(alice, 1, c.command), c.answer) << c.command.substr(0, 20);
  }
  // Still connected and answered: the lone player moved to a channel of its own.
  EXPECT_EQ(command(alice, 1, "/who"),
            (Messages{"pline 0 \x11Nickname\tTeam            \tChannel",
                      "pline 0 \x11(\x14" "1\x11) \x14" "Alice          \t\x17                 "
                      "\t\x05" + cut_channel}));
}

}  // namespace
