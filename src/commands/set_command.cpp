// /set: shows and changes the game settings of the sender's own channel, one group of
// values per subcommand. A group is checked as a whole and stored only when every
// value passes; the sender alone is answered, nothing is logged or announced.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "commands/arguments.h"
#include "core/text.h"
#include "commands/handlers.h"
#include "net/send.h"
#include "wire/frame.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

using namespace commands;

namespace {

// Size of the largest group, special with its nine fields. A group with more values needs this
// raised, as both the parsed values and the field list use it.
constexpr std::size_t MAX_VALUES = 9;
constexpr std::int64_t PERCENT_TOTAL = 100;
using Values = std::array<int, MAX_VALUES>;
using SettingField = std::int32_t ChannelSettings::*;

// Values past a group's own count are zero, so the whole array can be summed.
bool percentages(const Values& v) {
  // Summed in 64 bits because the magnitude of the lowest int does not fit an int, and nine large
  // values would overflow one. Signs are ignored: 60 and -40 with zeros make 100 and pass.
  std::int64_t total = 0;
  for (const int value : v) total += std::llabs(std::int64_t{value});
  return total == PERCENT_TOTAL;
}

bool flag(int v) { return v == 0 || v == 1; }

// The indexes follow the group's field order: the timeout and the lines per add may be 0, the
// seconds between lines must be at least 1. None has an upper limit here.
bool sudden_death_ok(const Values& v) { return v[0] >= 0 && v[1] >= 0 && v[2] >= 1; }

// Indexes follow the rules row of NUMBER_GROUPS: starting_level is 0 to 99, special_added (v[4])
// may be 0, special_capacity (v[5]) is 1 to 18, the last two are flags and the others start at 1.
bool rules_ok(const Values& v) {
  return v[0] >= 0 && v[0] <= 99 && v[1] >= 1 && v[2] >= 1 && v[3] >= 1 && v[4] >= 0 &&
         v[5] >= 1 && v[5] <= 18 && flag(v[6]) && flag(v[7]);
}

bool misc_ok(const Values& v) { return flag(v[0]) && flag(v[1]) && flag(v[2]); }

// One numeric subcommand as data: set_group and send_group_help work from these members alone, so
// a new group of numbers needs a row and an accept function but no parsing code.
struct NumberGroup {
  const char* name;
  const char* about;
  // Its length is the group's value count for parsing, storing and help. The span only refers to
  // the texts, so they must outlive the table.
  std::span<const SetValueText> values;  // one per field
  const char* example;
  // Same order as `values`. Entries past the group's count are null member pointers, which the
  // loops never reach because they stop at values.size().
  std::array<SettingField, MAX_VALUES> fields;
  bool (*accept)(const Values&);
  const char* error;
  bool percent;  // stored as absolute values; help reminds of the total
};

using CS = ChannelSettings;

// The field order is also the order in which the user types the numbers and the index order inside
// the accept functions; moving a field means changing its value text and its check too.
const NumberGroup NUMBER_GROUPS[] = {
    {SET_BLOCK, TXT_SET_BLOCK_ABOUT, TXT_SET_BLOCK_VALUES, TXT_SET_BLOCK_EXAMPLE,
     {&CS::block_leftl, &CS::block_leftz, &CS::block_square, &CS::block_rightl, &CS::block_rightz,
      &CS::block_halfcross, &CS::block_line},
     percentages, TXT_SET_SUM_100, true},
    {SET_SPECIAL, TXT_SET_SPECIAL_ABOUT, TXT_SET_SPECIAL_VALUES, TXT_SET_SPECIAL_EXAMPLE,
     {&CS::special_addline, &CS::special_clearline, &CS::special_nukefield,
      &CS::special_randomclear, &CS::special_switchfield, &CS::special_clearspecial,
      &CS::special_gravity, &CS::special_quakefield, &CS::special_blockbomb},
     percentages, TXT_SET_SUM_100, true},
    {SET_SUDDENDEATH, TXT_SET_SUDDENDEATH_ABOUT, TXT_SET_SUDDENDEATH_VALUES,
     TXT_SET_SUDDENDEATH_EXAMPLE,
     {&CS::sd_timeout, &CS::sd_lines_per_add, &CS::sd_secs_between_lines}, sudden_death_ok,
     TXT_SET_INVALID_CAPITAL, false},
    {SET_RULES, TXT_SET_RULES_ABOUT, TXT_SET_RULES_VALUES, TXT_SET_RULES_EXAMPLE,
     {&CS::starting_level, &CS::lines_per_level, &CS::level_increase, &CS::lines_per_special,
      &CS::special_added, &CS::special_capacity, &CS::classic_rules, &CS::average_levels},
     rules_ok, TXT_SET_INVALID, false},
    {SET_MISC, TXT_SET_MISC_ABOUT, TXT_SET_MISC_VALUES, TXT_SET_MISC_EXAMPLE,
     {&CS::stripcolour, &CS::serverannounce, &CS::pingintercept}, misc_ok, TXT_SET_INVALID,
     false},
};

void send_overview(const Socket& to) {
  Tprintf(to, TXT_SET_OVERVIEW_1, ATTR_ACCENT, ATTR_TEXT);
  Tprintf(to, TXT_SET_OVERVIEW_2, ATTR_TEXT, ATTR_VALUE, ATTR_HIGHLIGHT, ATTR_PLAIN, ATTR_VALUE,
          ATTR_PLAIN);
  Tprintf(to, TXT_SET_OVERVIEW_3, ATTR_TEXT);
  // These six texts share one argument list, so each must take the same four attributes in the
  // same order.
  for (const char* line : {TXT_SET_OVERVIEW_BLOCK, TXT_SET_OVERVIEW_SPECIAL,
                           TXT_SET_OVERVIEW_SUDDENDEATH, TXT_SET_OVERVIEW_SUDDENDEATHMSG,
                           TXT_SET_OVERVIEW_RULES, TXT_SET_OVERVIEW_MISC}) {
    Tprintf(to, line, ATTR_VALUE, ATTR_HIGHLIGHT, ATTR_VALUE, ATTR_TEXT);
  }
  Tprintf(to, TXT_SET_OVERVIEW_LAST, ATTR_TEXT, ATTR_VALUE, ATTR_HIGHLIGHT, ATTR_TEXT);
}

// Title, what the group sets and one line per value.
void send_help_head(const Socket& to, const char* name, const char* about,
                    std::span<const SetValueText> values) {
  Tprintf(to, TXT_SET_TITLE, ATTR_HIGHLIGHT, name);
  Tprintf(to, about, ATTR_TEXT);
  for (const SetValueText& value : values) {
    Tprintf(to, TXT_SET_PARAMETER, ATTR_VALUE, value.abbreviation, ATTR_TEXT, value.meaning);
  }
}

void send_group_help(const Socket& to, const NumberGroup& group, const ChannelSettings& settings) {
  send_help_head(to, group.name, group.about, group.values);
  if (group.percent) Tprintf(to, TXT_SET_ALL_PERCENT, ATTR_TEXT);
  Tprintf(to, TXT_SET_EXAMPLE, ATTR_TEXT, ATTR_VALUE, ATTR_HIGHLIGHT, group.name, ATTR_VALUE,
          group.example);
  // The number of values differs per group, so the line is built piece by piece: each number
  // brings its leading blank, and the end mark follows the last one.
  std::string current = TXT_SET_CURRENT_NUMBERS;
  for (std::size_t i = 0; i < group.values.size(); ++i) {
    current += ' ';
    current += std::to_string(settings.*group.fields[i]);
  }
  current += MESSAGE_END;
  Tsend(to, current);
}

void set_group(const Socket& to, const NumberGroup& group, ChannelSettings& settings,
               std::string_view text) {
  if (text.empty()) {
    send_group_help(to, group, settings);
    return;
  }
  const std::size_t count = group.values.size();
  // Zeroed because percentages sums all nine slots: block fills seven, and the other two must add
  // nothing.
  Values values{};
  std::size_t read = 0;
  // read_int moves `text` past each number. Parsing stops at the first thing that is not a number,
  // and input after the last needed value is ignored: "1 0 1 5" for misc stores 1, 0, 1.
  for (; read < count; ++read) {
    const auto number = read_int(text);
    if (!number) break;
    values[read] = *number;
  }
  if (read < count) {
    Tprintf(to, TXT_SET_NOT_ENOUGH, ATTR_TEXT, ATTR_VALUE, ATTR_HIGHLIGHT, group.name);
    return;
  }
  if (!group.accept(values)) {
    Tprintf(to, group.error, ATTR_TEXT);
    return;
  }
  // Reached only with a full, accepted group, so a refused command leaves every field as it was.
  for (std::size_t i = 0; i < count; ++i) {
    // Accepted percentages lie within -100..100, so the absolute value is safe.
    settings.*group.fields[i] = group.percent ? std::abs(values[i]) : values[i];
  }
  Tprintf(to, TXT_SET_UPDATED, ATTR_TEXT);
}

// Takes the remaining text as it stands, blanks included. Since an empty text asks for help, this
// command cannot set an empty message.
void set_sudden_death_message(const Socket& to, ChannelSettings& settings, std::string_view text) {
  if (text.empty()) {
    send_help_head(to, SET_SUDDENDEATHMSG, TXT_SET_SUDDENDEATHMSG_ABOUT,
                   TXT_SET_SUDDENDEATHMSG_VALUES);
    Tprintf(to, TXT_SET_EXAMPLE, ATTR_TEXT, ATTR_VALUE, ATTR_HIGHLIGHT, SET_SUDDENDEATHMSG,
            ATTR_VALUE, TXT_SET_SUDDENDEATHMSG_EXAMPLE);
    Tprintf(to, TXT_SET_CURRENT_TEXT, settings.sd_message.c_str());
    return;
  }
  // A longer message is cut to SD_MESSAGE_MAX bytes without telling the sender. The text is
  // copied, so the setting does not depend on the caller's buffer.
  settings.sd_message.assign(text.substr(0, SD_MESSAGE_MAX));
  Tprintf(to, TXT_SET_UPDATED, ATTR_TEXT);
}

}  // namespace

// Splits the whole text itself: the table row has takes_argument false, so the dispatcher passes
// an empty argument.
Outcome handle_set(Server&, Client& sender, std::string_view text, std::string_view) {
  std::string_view rest = text;
  read_word(rest);  // the command itself
  const std::string_view subcommand = read_word(rest);
  const std::string_view values = skip_blanks(rest);
  ChannelSettings& settings = sender.channel()->settings;

  // Handled apart from NUMBER_GROUPS because its value is free text, which the number parser could
  // not read.
  if (same_text_ignoring_case(subcommand, SET_SUDDENDEATHMSG)) {
    set_sudden_death_message(sender.socket, settings, values);
    return Outcome::Kept;
  }
  for (const NumberGroup& group : NUMBER_GROUPS) {
    if (same_text_ignoring_case(subcommand, group.name)) {
      set_group(sender.socket, group, settings, values);
      return Outcome::Kept;
    }
  }
  // A missing or unknown subcommand ends up here and gets the list of subcommands instead of an
  // error.
  send_overview(sender.socket);
  return Outcome::Kept;
}
