// /help: the exact lines, their markers from the command levels, and which commands
// the list leaves out.
#include <gtest/gtest.h>

#include "config/command_levels.h"
#include "config/settings.h"
#include "unit/fixture.h"

namespace {

// The tests compare the whole /help answer, order included, with a hand-written list for the
// default levels. The test with changed levels derives its expectation by editing that list, so
// both depend on its layout of one header followed by two lines per command. The last test walks
// COMMAND_LEVELS instead, which ties the help text to the command table.
class HelpCommand : public ServerStateTest {};

const std::string HEADER =
    "pline 0 V1.13.16 - Built in server commands \x17(*) \x04requires 'op', \x14(!) "
    "\x04requires '/op'";

// The /help lines with the default levels.
std::vector<std::string> default_help() {
  // Each command takes a heading line and then a description line, and the edits below rely on
  // that pairing. The marker follows the level: (*) for 2, (!) for 3, blanks otherwise. Literals
  // are split after \x04 where the next letter is a hex digit, because "\x04Clears" would be read
  // as the single character 0x4C followed by "lears".
  return {
      HEADER,
      "pline 0   \x14/clear",
      "pline 0       \x14(!) \x04" "Clears the winlist",
      "pline 0   \x14/join \x05<#channel|channel number>",
      "pline 0            \x04Joins or creates a virtual lineblox channel",
      "pline 0   \x14/kick \x05<playernumber(s)>",
      "pline 0       \x17(*) \x04Kicks player(s) from the server",
      "pline 0   \x14/list",
      "pline 0            \x04Lists available virtual Lineblox channels",
      "pline 0   \x14/me \x05<action>",
      "pline 0            Performs an action",
      "pline 0   \x14/move \x05<playernumber> <new playernumber>",
      "pline 0       \x17(*) \x04Moves a player to a new playernumber",
      "pline 0   \x14/msg \x05<playernumber(s)> <msg>",
      "pline 0            \x04Privately messages player(s)",
      "pline 0   \x14/op \x05<op_password>",
      "pline 0            Gain AUTHENTICATED OP status",
      "pline 0   \x14/persistant \x05<0/1>",
      "pline 0       \x14(!) \x04Persistant channels are not deleted when the last person leaves",
      "pline 0   \x14/priority \x05<channel priority(1-99)>",
      "pline 0       \x17(*) \x04New players join the highest priority channel",
      "pline 0   \x14/reset",
      "pline 0       \x14(!) \x04Reload saved game configuration AND persistant channel config",
      "pline 0   \x14/save",
      "pline 0       \x14(!) \x04" "All game configuration AND persistant channel info is saved",
      "pline 0   \x14/set",
      "pline 0            \x04Set Channel Config. Type \x05/set \x14HELP",
      "pline 0   \x14/topic \x05<channel topic>",
      "pline 0       \x17(*) \x04" "Changes the topic of the virtual Lineblox channel",
      "pline 0   \x14/who",
      "pline 0            \x04Lists all logged in players, and what channel they're on",
      "pline 0   \x14/winlist \x05[n]",
      "pline 0            \x04" "Displays the top n players",
  };
}

TEST_F(HelpCommand, HelpWithDefaultLevels) {
  Client& me = member(channel("lobby"), "me", 2);
  run(me, "/help");
  EXPECT_EQ(received("me"), default_help());
}

TEST_F(HelpCommand, HelpFollowsChangedLevels) {
  // Only the heading and description lines react to these values. Kick at 4 loses its (*) for
  // blanks, list at 3 gains (!), and msg at -1 keeps its default pair, so the expected list needs
  // no edit for it.
  server.settings.command_kick = 4;     // listed, empty marker
  server.settings.command_who = 0;      // left out
  server.settings.command_clear = -1;   // /clear is listed only above 0
  server.settings.command_msg = -1;     // the others are listed unless exactly 0
  server.settings.command_op = 0;       // left out
  server.settings.command_list = 3;
  Client& me = member(channel("lobby"), "me", 2);
  // Capitals and extra letters after the word still reach /help.
  run(me, "/HELPME");

  std::vector<std::string> expected = default_help();
  // Removes a heading together with the description after it. The assertion leaves only this
  // lambda, before erase could run on end(); the test itself goes on and then fails in the final
  // comparison too.
  auto erase_pair = [&](const std::string& first) {
    const auto it = std::find(expected.begin(), expected.end(), first);
    ASSERT_NE(it, expected.end()) << first;
    expected.erase(it, it + 2);
  };
  erase_pair("pline 0   \x14/clear");
  erase_pair("pline 0   \x14/who");
  erase_pair("pline 0   \x14/op \x05<op_password>");
  *(std::find(expected.begin(), expected.end(), "pline 0   \x14/kick \x05<playernumber(s)>") + 1) =
      "pline 0            \x04Kicks player(s) from the server";
  *(std::find(expected.begin(), expected.end(), "pline 0   \x14/list") + 1) =
      "pline 0       \x14(!) \x04Lists available virtual Lineblox channels";
  EXPECT_EQ(received("me"), expected);
}

// Every command but /help itself has its pair of lines, found under its own name and
// not listed twice: a command added to the tables cannot go missing from /help.
TEST_F(HelpCommand, HelpNamesEveryCommandButItself) {
  Client& me = member(channel("lobby"), "me", 1);
  run(me, "/help");
  const std::vector<std::string> lines = received("me");
  for (const CommandLevel& command : COMMAND_LEVELS) {
    const std::string first = "pline 0   \x14/" + std::string(command.word);
    // A heading is either the bare word, as for /list, or the word, a blank and its arguments, as
    // for /join. Asking for the blank keeps a longer command that merely begins with the same
    // letters from being counted.
    const auto names_it = [&](const std::string& line) {
      return line == first || line.starts_with(first + " ");
    };
    const auto count = std::count_if(lines.begin(), lines.end(), names_it);
    // Counting, rather than searching, catches a command listed twice as well as one left out.
    // /help must give 0, since it does not list itself.
    EXPECT_EQ(count, command.id == CommandId::HELP ? 0 : 1) << command.word;
  }
}

}  // namespace
