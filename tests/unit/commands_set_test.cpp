// /set: the value checks of every subcommand, the help and overview texts, and that
// only the sender's channel changes.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "unit/fixture.h"

namespace {

// Sends /set lines as a channel member and compares both the reply and the whole settings struct
// that results. A table of rows drives SetValues: each pairs a command text with its expected
// answer and settings, where with() edits a default copy and a refused row expects plain
// defaults(). The same run checks a second channel and the server-wide defaults, so a write to the
// wrong place fails too. The SetCommand tests take the forms that store nothing and answer with
// several lines, the overview and the help of one subcommand.
class SetCommand : public ServerStateTest {};

const std::string UPDATED = "pline 0 \x11Settings Updated!";
// The literal is split after \x11 because a hex escape takes in every hex digit that follows: the
// A of "All" would otherwise become part of the escape.
const std::string SUM_100 = "pline 0 \x11" "All Parameters must add up to 100%";
// Differs from the next constant only in the capital P. Replies are compared byte for byte: the
// SUDDENDEATH rows expect this spelling, the RULES and MISC rows the other.
const std::string INVALID_P = "pline 0 \x11Invalid Parameters";
const std::string INVALID_SMALL_P = "pline 0 \x11Invalid parameters";
// The group is appended at run time, so its first letter cannot extend the \x14 escape, even for
// BLOCK, which begins with a hex digit.
std::string not_enough(const std::string& group) {
  return "pline 0 \x11Not enough parameters. Try \x05/set \x14" + group;
}

ChannelSettings defaults() { return ChannelSettings{}; }

struct SetCase {
  const char* name;  // of the test case
  std::string text;
  std::string answer;
  // Compared as a whole, so a row also fails when a field it does not mention has changed.
  ChannelSettings after;  // the channel's settings afterwards
};

// Shown by name in test listings and failures, instead of as a dump of its bytes.
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

// Starts from the defaults, so a row names just the fields that its command moves away from them.
// A plain function pointer is enough because the lambdas passed in capture nothing.
ChannelSettings with(void (*change)(ChannelSettings&)) {
  ChannelSettings s;
  change(s);
  return s;
}

class SetValues : public ServerStateTest, public ::testing::WithParamInterface<SetCase> {};

// Both channels exist before the command runs; otherwise a write that reached the other channel
// could go unnoticed.
TEST_P(SetValues, ChecksAndStores) {
  const SetCase& c = GetParam();
  Channel& lobby = channel("lobby");
  Channel& other = channel("other");
  Client& me = member(lobby, "me", 1);
  run(me, c.text);
  // Comparing with a one-element vector also demands that there is exactly one reply: an error
  // followed by a second line would fail.
  EXPECT_EQ(received("me"), std::vector<std::string>{c.answer}) << c.text;
  EXPECT_TRUE(lobby.settings == c.after) << c.text;
  EXPECT_TRUE(other.settings == defaults());
  EXPECT_TRUE(server.settings.channel_defaults == defaults());
}

// Each row becomes a test of its own, named by the lambda at the end, so names must be unique and
// keep to letters, digits and underscores. Refused rows sit just past a limit: the first adds up
// to 101, and most of the refused RULES rows change a single value of an otherwise accepted line.
INSTANTIATE_TEST_SUITE_P(
    Table, SetValues,
    ::testing::Values(
        SetCase{"block_not_adding_up_to_100", "/set BLOCK 14 14 15 14 14 14 16", SUM_100,
                defaults()},
        SetCase{"block_extra_value_ignored", "/set BLOCK 10 10 10 10 10 10 40 99", UPDATED,
                with([](ChannelSettings& s) {
                  // Six times 10 plus 40 makes 100. The eighth number, 99, must be left out of the
                  // sum, or the answer would be the one about adding up to 100.
                  s.block_leftl = s.block_leftz = s.block_square = s.block_rightl = s.block_rightz =
                      s.block_halfcross = 10;
                  s.block_line = 40;
                })},
        SetCase{"block_minus_sign_dropped", "/set block -20 10 10 10 10 10 30", UPDATED,
                with([](ChannelSettings& s) {
                  // The sign is dropped before the sum is taken: 20 + 5 * 10 + 30 is 100. Kept as
                  // -20, the total would be 60 and the command would be refused.
                  s.block_leftl = 20;
                  s.block_leftz = s.block_square = s.block_rightl = s.block_rightz =
                      s.block_halfcross = 10;
                  s.block_line = 30;
                })},
        SetCase{"block_too_few", "/set BLOCK 10 10", not_enough("BLOCK"), defaults()},
        SetCase{"block_word_ends_the_numbers", "/set BLOCK 10 10 x 10 10 10 10",
                not_enough("BLOCK"), defaults()},
        // Numbers past the int range saturate; they can never add up to 100.
        SetCase{"block_past_the_int_range",
                "/set BLOCK 99999999999999999999 -99999999999999999999 0 0 0 0 0", SUM_100,
                defaults()},
        SetCase{"special_updated", "/set SPECIAL 100 0 0 0 0 0 0 0 0", UPDATED,
                with([](ChannelSettings& s) {
                  // All nine values are given, and the first alone brings the total to 100. The
                  // row after this one leaves out the last zero and gets the not-enough answer,
                  // although its sum is still 100.
                  s.special_addline = 100;
                  s.special_clearline = s.special_nukefield = s.special_randomclear =
                      s.special_switchfield = s.special_clearspecial = s.special_gravity =
                          s.special_quakefield = s.special_blockbomb = 0;
                })},
        SetCase{"special_too_few", "/set SPECIAL 100 0 0 0 0 0 0 0", not_enough("SPECIAL"),
                defaults()},
        SetCase{"suddendeath_zero_seconds_between", "/set SUDDENDEATH 0 1 0", INVALID_P,
                defaults()},
        SetCase{"suddendeath_negative_timeout", "/set SUDDENDEATH -1 1 1", INVALID_P, defaults()},
        SetCase{"suddendeath_lower_case_updated", "/set suddendeath 0 0 1", UPDATED,
                with([](ChannelSettings& s) {
                  // Zero is accepted for the timeout and for the lines per add, but not for the
                  // seconds between lines, as the row with "0 1 0" shows; 1 is the smallest value
                  // there.
                  s.sd_timeout = 0;
                  s.sd_lines_per_add = 0;
                  s.sd_secs_between_lines = 1;
                })},
        SetCase{"suddendeath_too_few", "/set SUDDENDEATH 180", not_enough("SUDDENDEATH"),
                defaults()},
        SetCase{"rules_starting_level_0", "/set RULES 0 2 1 1 1 18 1 1", UPDATED,
                with([](ChannelSettings& s) { s.starting_level = 0; })},
        SetCase{"rules_upper_bounds", "/set RULES 99 1000 7 1000 1000 1 0 0", UPDATED,
                with([](ChannelSettings& s) {
                  // 99 is the highest starting level, since 100 is refused below. The capacity is
                  // at its lower end here: 1 and 18 pass, while 0 and 19 do not.
                  s.starting_level = 99;
                  s.lines_per_level = 1000;
                  s.level_increase = 7;
                  s.lines_per_special = 1000;
                  s.special_added = 1000;
                  s.special_capacity = 1;
                  // The last two values are switches that take 0 or 1; the rows below try 2 and
                  // -1.
                  s.classic_rules = 0;
                  s.average_levels = 0;
                })},
        SetCase{"rules_starting_level_100", "/set RULES 100 2 1 1 1 18 1 1", INVALID_SMALL_P,
                defaults()},
        SetCase{"rules_level_increase_0", "/set RULES 1 2 0 1 1 18 1 1", INVALID_SMALL_P,
                defaults()},
        SetCase{"rules_lines_per_level_0", "/set RULES 1 0 1 1 1 18 1 1", INVALID_SMALL_P,
                defaults()},
        SetCase{"rules_lines_per_special_0", "/set RULES 1 2 1 0 1 18 1 1", INVALID_SMALL_P,
                defaults()},
        SetCase{"rules_special_added_negative", "/set RULES 1 2 1 1 -1 18 1 1", INVALID_SMALL_P,
                defaults()},
        SetCase{"rules_capacity_19", "/set RULES 1 2 1 1 1 19 1 1", INVALID_SMALL_P, defaults()},
        SetCase{"rules_capacity_0", "/set RULES 1 2 1 1 1 0 1 1", INVALID_SMALL_P, defaults()},
        SetCase{"rules_classic_2", "/set RULES 1 2 1 1 1 18 2 1", INVALID_SMALL_P, defaults()},
        SetCase{"rules_average_negative", "/set RULES 1 2 1 1 1 18 1 -1", INVALID_SMALL_P,
                defaults()},
        SetCase{"misc_value_2", "/set MISC 1 2 1", INVALID_SMALL_P, defaults()},
        SetCase{"misc_all_off", "/set MISC 0 0 0", UPDATED, with([](ChannelSettings& s) {
                  // All three switches start at 1, so each zero is a visible change. The later
                  // lower-case row sends "0 1 0 x" and so leaves serverannounce as it was; the
                  // word after the third value is ignored.
                  s.stripcolour = s.serverannounce = s.pingintercept = 0;
                })},
        SetCase{"misc_too_few", "/set MISC 0 0", not_enough("MISC"), defaults()},
        SetCase{"misc_lower_case_with_blanks", "/set   misc   0  1   0 x", UPDATED,
                with([](ChannelSettings& s) { s.stripcolour = s.pingintercept = 0; })},
        SetCase{"suddendeathmsg", "/set SUDDENDEATHMSG Hurry up", UPDATED,
                with([](ChannelSettings& s) { s.sd_message = "Hurry up"; })},
        // The blanks after the subcommand are dropped, the rest is kept as typed.
        SetCase{"suddendeathmsg_keeps_inner_blanks", "/set suddendeathmsg   Hurry  up ", UPDATED,
                with([](ChannelSettings& s) { s.sd_message = "Hurry  up "; })},
        SetCase{"suddendeathmsg_cut_at_79", "/set SUDDENDEATHMSG " + std::string(600, 'x'), UPDATED,
                with([](ChannelSettings& s) { s.sd_message = std::string(79, 'x'); })}),
    [](const auto& info) { return std::string(info.param.name); });

// The overview is the fallback answer: a missing subcommand and an unknown one get the same lines,
// in the same order.
TEST_F(SetCommand, SetWithoutSubcommandGivesTheOverview) {
  Client& me = member(channel("lobby"), "me", 1);
  const std::vector<std::string> overview = {
      "pline 0 \x17SET \x11" "commands - Set channel attributes",
      "pline 0 \x11" "Commands are of the general form: \x05/set \x14<command>\x04[\x05value "
      "[..value]\x04]",
      "pline 0 \x11When given without a value, the current value is returned.",
      "pline 0 \x05/set \x14" "BLOCK \x05ll lz sq rl rz hc ln   \x11Set Block Configuration",
      "pline 0 \x05/set \x14SPECIAL \x05" "A C N R S B G Q O   \x11Set Special Configuration",
      "pline 0 \x05/set \x14SUDDENDEATH \x05to la sl   \x11Set SuddenDeath Configuration",
      "pline 0 \x05/set \x14SUDDENDEATHMSG \x05msg   \x11Set SuddenDeath Message",
      "pline 0 \x05/set \x14RULES \x05sl ll li ls sa sc cr al   \x11Set Rules Configuration",
      "pline 0 \x05/set \x14MISC \x05sc sa pi   \x11Set Misc Configuration",
      "pline 0 \x11Type \x05/set \x14" "commandname \x11to find out what the parameters mean.",
  };
  // "/settings" is in the list because the command is recognised by its first letters, without a
  // blank after "/set". The numbers after an unknown subcommand do not change the answer.
  for (const std::string text : {"/set", "/set help", "/set  nothing 1 2", "/settings"}) {
    run(me, text);
    EXPECT_EQ(received("me"), overview) << text;
  }
}

// A subcommand without values is a question, not an error: it gets its help text, and the last
// line is filled in from the sender's channel.
TEST_F(SetCommand, SetHelpShowsTheCurrentValues) {
  Channel& lobby = channel("lobby");
  Client& me = member(lobby, "me", 1);
  run(me, "/set block");
  // The example and the current setting show the same numbers here because the channel still has
  // its defaults, 14 14 15 14 14 14 15, which add up to 100.
  EXPECT_EQ(received("me"), (std::vector<std::string>{
                                "pline 0 \x14" "BLOCK",
                                "pline 0 \x11Set the percentage occurance of blocks in a game",
                                "pline 0 \x05ll\t\x11Percent Left L shaped block",
                                "pline 0 \x05lz\t\x11Percent Left Z shaped block",
                                "pline 0 \x05sq\t\x11Percent Square shaped block",
                                "pline 0 \x05rl\t\x11Percent Right L shaped block",
                                "pline 0 \x05rz\t\x11Percent Right Z shaped block",
                                "pline 0 \x05hc\t\x11Percent HalfCross shaped block",
                                "pline 0 \x05ln\t\x11Percent Line shaped block",
                                "pline 0 \x11" "All percentages add up to a total of 100%",
                                "pline 0 \x11IE: \x05/set \x14" "BLOCK \x05" "14 14 15 14 14 14 15",
                                "pline 0 Current Setting: 14 14 15 14 14 14 15",
                            }));
  // Changed directly in the channel so that the current setting, 1 1 0, differs from the fixed
  // example, 1 1 1. That proves the last line is read from the settings. The blanks after MISC
  // count as no value.
  lobby.settings.pingintercept = 0;
  run(me, "/set MISC   ");
  EXPECT_EQ(received("me"), (std::vector<std::string>{
                                "pline 0 \x14MISC",
                                "pline 0 \x11Set Misc options",
                                "pline 0 \x05sc\t\x11Strip Colour from GameMessages?",
                                "pline 0 \x05sa\t\x11Server Announces winner?",
                                "pline 0 \x05pi\t\x11Intercept \"t\" in a Gamemessage as PING?",
                                "pline 0 \x11IE: \x05/set \x14MISC \x05 1 1 1",
                                "pline 0 Current Setting: 1 1 0",
                            }));
  // Without a text the message is shown and not replaced by an empty one.
  run(me, "/set SUDDENDEATHMSG");
  EXPECT_EQ(received("me"),
            (std::vector<std::string>{
                "pline 0 \x14SUDDENDEATHMSG",
                "pline 0 \x11Set the Message sent to players when SuddenDeath mode arrives",
                "pline 0 \x05msg\t\x11Message to send to players",
                "pline 0 \x11IE: \x05/set \x14SUDDENDEATHMSG \x05Time's up! It's SUDDEN DEATH MODE!",
                "pline 0 Current Setting: Time's up! It's SUDDEN DEATH MODE!",
            }));
}

}  // namespace
