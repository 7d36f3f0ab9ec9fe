// Recognition and permission, once for every command: the command table is tested in
// order, a command matching when the text begins with its name in any letter case;
// the row's access rule decides whether the sender may run it. Handlers never test it
// again.
#include "commands/dispatch.h"

#include <algorithm>
#include <cstdint>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/handlers.h"
#include "config/settings.h"
#include "core/text.h"
#include "net/send.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

using namespace commands;

namespace {

int effective_level(const Client& client) {
  return std::max(client.level, is_chanop(client) ? LEVEL_CHANOP : LEVEL_PLAYER);
}

// The answer that refuses the command, or null when the sender may run it.
const char* refusal(const Server& server, const CommandRow& command, const Client& sender) {
  const int needed = server.settings.*command_level(command.id).level;
  const int level = effective_level(sender);
  switch (command.access) {
    case Access::LEVEL:
      return level >= needed ? nullptr : TXT_NO_ACCESS;
    case Access::OP:
      return nullptr;
    case Access::JOIN:
      return needed == LEVEL_SPECIAL || level >= needed ? nullptr : TXT_NO_ACCESS;
    case Access::SET:
      if (level >= needed) return nullptr;
      if (needed == LEVEL_SPECIAL &&
          (level == LEVEL_AUTH_OP || (level == LEVEL_CHANOP && !sender.channel()->persistant))) {
        return nullptr;
      }
      return TXT_NO_ACCESS;
    case Access::MOVE:
      if (sender.channel()->game_state != GAME_STOPPED) return TXT_MOVE_IN_GAME;
      return level >= needed ? nullptr : TXT_NO_ACCESS;
  }
  return TXT_NO_ACCESS;
}

// The length of the command's spelling at the start of `text` ('/' and the word, or
// its abbreviation), or 0 when the text does not begin with it.
std::size_t spelled_length(const CommandRow& command, std::string_view text) {
  if (!starts_with_ignoring_case(text, COMMAND_PREFIX)) return 0;
  const std::string_view after = text.substr(COMMAND_PREFIX.size());
  const std::string_view word = command_level(command.id).word;
  if (starts_with_ignoring_case(after, word)) return COMMAND_PREFIX.size() + word.size();
  if (command.abbreviation != 0 &&
      starts_with_ignoring_case(after, word.substr(0, command.abbreviation))) {
    return COMMAND_PREFIX.size() + command.abbreviation;
  }
  return 0;
}

std::string_view argument_of(const CommandRow& command, std::string_view text) {
  if (!command.takes_argument) return {};
  const std::size_t at = spelled_length(command, text) + 1;  // one separating character
  return text.size() > at ? text.substr(at) : std::string_view{};
}

}  // namespace

bool has_level(const Client& client, int level) { return effective_level(client) >= level; }

Outcome dispatch_command(Server& server, Client& client, std::string_view text) {
  const auto row =
      std::find_if(std::begin(COMMAND_TABLE), std::end(COMMAND_TABLE),
                   [&](const CommandRow& c) { return spelled_length(c, text) != 0; });
  if (row == std::end(COMMAND_TABLE) || server.settings.*command_level(row->id).level <= 0) {
    Tprintf(client.socket, TXT_INVALID_COMMAND, ATTR_HIGHLIGHT);
    return Outcome::Kept;
  }
  if (const char* answer = refusal(server, *row, client)) {
    Tprintf(client.socket, answer, ATTR_HIGHLIGHT);
    return Outcome::Kept;
  }
  return row->handler(server, client, text, argument_of(*row, text));
}
