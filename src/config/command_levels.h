// The slash commands as the settings know them: each command's word, the
// ServerSettings member that holds its level and, by the rows' order, the order of
// the command_* lines in game.conf. The dispatcher and /help refer to these rows by
// CommandId and add what only they need (handler, access rule, help lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "core/text.h"
#include "wire/from_client.h"

// One per row of COMMAND_LEVELS, in the same order.
enum class CommandId : std::uint8_t {
  HELP,
  CLEAR,
  KICK,
  MSG,
  OP,
  LIST,
  JOIN,
  WHO,
  TOPIC,
  PRIORITY,
  MOVE,
  WINLIST,
  SET,
  PERSISTANT,
  SAVE,
  RESET,
};

struct CommandLevel {
  CommandId id;
  // The command is '/' followed by this word; its game.conf key is COMMAND_KEY_PREFIX
  // followed by it.
  std::string_view word;
  std::int32_t ServerSettings::*level;
};

inline constexpr std::string_view COMMAND_KEY_PREFIX = "command_";

// In the order game.conf lists the command levels; that order is part of the file.
inline constexpr CommandLevel COMMAND_LEVELS[] = {
    {CommandId::HELP, "help", &ServerSettings::command_help},
    {CommandId::CLEAR, "clear", &ServerSettings::command_clear},
    {CommandId::KICK, "kick", &ServerSettings::command_kick},
    {CommandId::MSG, "msg", &ServerSettings::command_msg},
    {CommandId::OP, "op", &ServerSettings::command_op},
    {CommandId::LIST, "list", &ServerSettings::command_list},
    {CommandId::JOIN, "join", &ServerSettings::command_join},
    {CommandId::WHO, "who", &ServerSettings::command_who},
    {CommandId::TOPIC, "topic", &ServerSettings::command_topic},
    {CommandId::PRIORITY, "priority", &ServerSettings::command_priority},
    {CommandId::MOVE, "move", &ServerSettings::command_move},
    {CommandId::WINLIST, "winlist", &ServerSettings::command_winlist},
    {CommandId::SET, "set", &ServerSettings::command_set},
    {CommandId::PERSISTANT, "persistant", &ServerSettings::command_persistant},
    {CommandId::SAVE, "save", &ServerSettings::command_save},
    {CommandId::RESET, "reset", &ServerSettings::command_reset},
};

inline constexpr std::size_t COMMAND_COUNT = std::size(COMMAND_LEVELS);

constexpr const CommandLevel& command_level(CommandId id) {
  return COMMAND_LEVELS[static_cast<std::size_t>(id)];
}

// The enumerators index the rows: a row out of place would give a command another
// command's level.
constexpr bool command_rows_follow_ids() {
  for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
    if (static_cast<std::size_t>(COMMAND_LEVELS[i].id) != i) return false;
  }
  return true;
}
static_assert(command_rows_follow_ids());

// The key is COMMAND_KEY_PREFIX and the word, in any letter case.
inline bool is_command_key(std::string_view key, const CommandLevel& command) {
  return starts_with_ignoring_case(key, COMMAND_KEY_PREFIX) &&
         same_text_ignoring_case(key.substr(COMMAND_KEY_PREFIX.size()), command.word);
}
