// The slash commands: one row per command, in the order the dispatcher tests them.
// A row names its command by CommandId (word and level setting live with the
// settings) and adds the handler, the access rule, where the argument begins and the
// two /help lines. Recognition, permission and /help all read this table.
#pragma once

#include <cstddef>
#include <string_view>

#include "commands/handlers.h"
#include "config/command_levels.h"
#include "wire/to_client.h"

// How a row's level is applied.
enum class Access {
  LEVEL,  // effective level at least the command's level
  OP,     // everybody (the password is the test)
  JOIN,   // level 4: everybody may join, creating is checked by the command
  SET,    // level 4: authenticated ops anywhere, the chanop in non-persistent channels
  MOVE,   // a running or paused game refuses everybody, with its own answer
};

// When /help lists a command, by the command's level.
enum class Listed { NEVER, ABOVE_ZERO, NOT_ZERO, ALWAYS };
// /help's second line: marked with the level, plain, or marked with /set's own bytes.
enum class Second { MARKED, PLAIN, MARKED_SET };

struct HelpLines {
  Listed listed = Listed::NEVER;
  const char* first = nullptr;
  // The first line takes (ATTR_HIGHLIGHT, ATTR_VALUE) instead of (ATTR_HIGHLIGHT).
  bool first_has_argument = false;
  const char* second = nullptr;
  Second second_kind = Second::MARKED;
};

struct CommandRow {
  CommandId id;
  Access access;
  // The argument begins after the spelling the text used and one separating character.
  bool takes_argument;
  CommandHandler handler;
  HelpLines help;
  // Letters of the word that are enough to recognise the command ("/j" for "/join");
  // 0: the whole word.
  std::size_t abbreviation = 0;
};

// In the order the names are tested; no word begins another, so only an abbreviation
// can make the order matter.
inline constexpr CommandRow COMMAND_TABLE[] = {
    {CommandId::KICK, Access::LEVEL, true, handle_kick,
     {Listed::NOT_ZERO, TXT_HELP_KICK_1, true, TXT_HELP_KICK_2}},
    {CommandId::SET, Access::SET, false, handle_set,
     {Listed::NOT_ZERO, TXT_HELP_SET_1, false, TXT_HELP_SET_2, Second::MARKED_SET}},
    {CommandId::TOPIC, Access::LEVEL, true, handle_topic,
     {Listed::NOT_ZERO, TXT_HELP_TOPIC_1, true, TXT_HELP_TOPIC_2}},
    {CommandId::WHO, Access::LEVEL, false, handle_who,
     {Listed::NOT_ZERO, TXT_HELP_WHO_1, false, TXT_HELP_WHO_2}},
    {CommandId::PRIORITY, Access::LEVEL, true, handle_priority,
     {Listed::NOT_ZERO, TXT_HELP_PRIORITY_1, true, TXT_HELP_PRIORITY_2}},
    {CommandId::LIST, Access::LEVEL, false, handle_list,
     {Listed::NOT_ZERO, TXT_HELP_LIST_1, false, TXT_HELP_LIST_2}},
    {CommandId::JOIN, Access::JOIN, true, handle_join,
     {Listed::NOT_ZERO, TXT_HELP_JOIN_1, true, TXT_HELP_JOIN_2}, 1},
    {CommandId::CLEAR, Access::LEVEL, false, handle_clear,
     {Listed::ABOVE_ZERO, TXT_HELP_CLEAR_1, false, TXT_HELP_CLEAR_2}},
    {CommandId::PERSISTANT, Access::LEVEL, true, handle_persistant,
     {Listed::NOT_ZERO, TXT_HELP_PERSISTANT_1, true, TXT_HELP_PERSISTANT_2}},
    {CommandId::SAVE, Access::LEVEL, false, handle_save,
     {Listed::NOT_ZERO, TXT_HELP_SAVE_1, false, TXT_HELP_SAVE_2}},
    {CommandId::RESET, Access::LEVEL, false, handle_reset,
     {Listed::NOT_ZERO, TXT_HELP_RESET_1, false, TXT_HELP_RESET_2}},
    {CommandId::MSG, Access::LEVEL, true, handle_msg,
     {Listed::NOT_ZERO, TXT_HELP_MSG_1, true, TXT_HELP_MSG_2}},
    {CommandId::MOVE, Access::MOVE, true, handle_move,
     {Listed::NOT_ZERO, TXT_HELP_MOVE_1, true, TXT_HELP_MOVE_2}},
    {CommandId::OP, Access::OP, true, handle_op,
     {Listed::NOT_ZERO, TXT_HELP_OP_1, true, TXT_HELP_OP_2, Second::PLAIN}},
    {CommandId::WINLIST, Access::LEVEL, true, handle_winlist,
     {Listed::NOT_ZERO, TXT_HELP_WINLIST_1, true, TXT_HELP_WINLIST_2}},
    // /help does not list itself.
    {CommandId::HELP, Access::LEVEL, false, handle_help, {}},
};

// Every command the settings know has exactly one row here.
constexpr bool command_table_covers_every_command() {
  if (std::size(COMMAND_TABLE) != COMMAND_COUNT) return false;
  for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
    std::size_t rows = 0;
    for (const CommandRow& row : COMMAND_TABLE) rows += static_cast<std::size_t>(row.id) == i;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(command_table_covers_every_command());
