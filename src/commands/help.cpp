// /help: the header and two lines per enabled command, in alphabetical order, each
// marked with the level its setting asks for. It lists commands whether or not the
// sender may use them; the lines and when they show come from the command table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "commands/command_table.h"
#include "commands/handlers.h"
#include "config/settings.h"
#include "core/version.h"
#include "net/send.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

namespace {

// /me is the partyline action, not a server command; /help lists it all the same.
constexpr HelpLines ME_HELP{Listed::ALWAYS, TXT_HELP_ME_1, true, TXT_HELP_ME_2, Second::PLAIN};

struct HelpEntry {
  std::string_view word;
  std::int32_t ServerSettings::*level;  // null: listed whatever the settings
  HelpLines lines;
};

constexpr std::size_t count_help_entries() {
  std::size_t count = 1;  // /me
  for (const CommandRow& row : COMMAND_TABLE) count += row.help.listed != Listed::NEVER;
  return count;
}

// The listed commands and /me in the order /help shows them: alphabetical.
constexpr auto HELP_ENTRIES = [] {
  std::array<HelpEntry, count_help_entries()> entries{};
  std::size_t at = 0;
  entries[at++] = {ME_WORD, nullptr, ME_HELP};
  for (const CommandRow& row : COMMAND_TABLE) {
    if (row.help.listed == Listed::NEVER) continue;
    const CommandLevel& command = command_level(row.id);
    entries[at++] = {command.word, command.level, row.help};
  }
  std::sort(entries.begin(), entries.end(),
            [](const HelpEntry& a, const HelpEntry& b) { return a.word < b.word; });
  return entries;
}();

// Level 2 and 3 carry their marker after its attribute byte; other levels none.
std::string marker(int level) {
  if (level == 2) return std::string(1, ATTR_ACCENT) + TXT_HELP_MARKER_OP;
  if (level == 3) return std::string(1, ATTR_HIGHLIGHT) + TXT_HELP_MARKER_AUTH_OP;
  return {};
}

bool listed(const Server& server, const HelpEntry& entry) {
  switch (entry.lines.listed) {
    case Listed::NEVER:
      return false;
    case Listed::ABOVE_ZERO:
      return server.settings.*entry.level > 0;
    case Listed::NOT_ZERO:
      return server.settings.*entry.level != 0;
    case Listed::ALWAYS:
      return true;
  }
  return false;
}

}  // namespace

Outcome handle_help(Server& server, Client& sender, std::string_view, std::string_view) {
  const Socket& fd = sender.socket;
  Tprintf(fd, TXT_HELP_HEADER, SERVER_VERSION, SERVER_BUILD, ATTR_ACCENT, ATTR_PLAIN,
          ATTR_HIGHLIGHT, ATTR_PLAIN);
  for (const HelpEntry& entry : HELP_ENTRIES) {
    if (!listed(server, entry)) continue;
    const HelpLines& row = entry.lines;
    if (row.first_has_argument) {
      Tprintf(fd, row.first, ATTR_HIGHLIGHT, ATTR_VALUE);
    } else {
      Tprintf(fd, row.first, ATTR_HIGHLIGHT);
    }
    switch (row.second_kind) {
      case Second::PLAIN:
        Tsend(fd, row.second);
        break;
      case Second::MARKED:
        Tprintf(fd, row.second, marker(server.settings.*entry.level).c_str(), ATTR_PLAIN);
        break;
      case Second::MARKED_SET:
        Tprintf(fd, row.second, marker(server.settings.*entry.level).c_str(), ATTR_PLAIN,
                ATTR_VALUE, ATTR_HIGHLIGHT);
        break;
    }
  }
  return Outcome::Kept;
}
