// The commands that reach the server-wide stores: /winlist shows the top rows, /clear
// empties the table and game.winlist, /save writes game.conf and /reset reads it
// again. The stores themselves (file formats, the winlist message) live elsewhere.
#include <string>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/command_levels.h"
#include "config/game_conf.h"
#include "config/winlist.h"
#include "core/log.h"
#include "game/game_control.h"
#include "net/send.h"
#include "wire/to_client.h"

using namespace commands;

namespace {

constexpr char LOG_WINLIST_CLEARED[] = "#%s-%s cleared the winlist\n";
constexpr char LOG_NOT_SAVED[] = "Game configuration could NOT be saved!\n";

// "/winlist" with nothing after it.
constexpr std::size_t WINLIST_ALONE =
    COMMAND_PREFIX.size() + command_level(CommandId::WINLIST).word.size();
constexpr int WINLIST_DEFAULT_ROWS = 10;

}  // namespace

Outcome handle_winlist(Server& server, Client& sender, std::string_view text,
                       std::string_view argument) {
  // The whole text is measured, not the argument: "/winlist" is 8 characters long and gives 10
  // rows, while "/winlist " also leaves the argument empty but goes through read_atoi.
  const int rows = text.size() == WINLIST_ALONE ? WINLIST_DEFAULT_ROWS : read_atoi(argument);
  // A number out of range ends the command with no answer at all; past this test, i below stays
  // under WINLIST_ROWS.
  if (rows < 1 || rows > WINLIST_ROWS) return Outcome::Kept;
  Tprintf(sender.socket, TXT_WINLIST_TITLE, ATTR_VALUE, rows);
  // The first unused entry ends the list, so used entries must stand together at the front. With 3
  // stored and 10 asked for, the title gets 10 and 3 rows follow.
  for (int i = 0; i < rows && server.winlist[i].used; ++i) {
    const WinlistEntry& row = server.winlist[i];
    const std::string name(row.name_text());
    const bool team = row.kind == KIND_TEAM;
    // The row's kind picks the name to compare, so a team called like the sender's nick is not
    // highlighted.
    const char c = name == (team ? sender.team : sender.nick) ? ATTR_HIGHLIGHT : ATTR_PLAIN;
    Tprintf(sender.socket, team ? TXT_WINLIST_TEAM : TXT_WINLIST_PLAYER, c, i + 1, row.score,
            name.c_str());
  }
  return Outcome::Kept;
}

Outcome handle_clear(Server& server, Client& sender, std::string_view, std::string_view) {
  log_msg(4, LOG_WINLIST_CLEARED, sender.channel()->name.c_str(), sender.nick.c_str());
  // Emptied in memory first, because the file and the channel's message are both made from this
  // table.
  clear_winlist(server.winlist);
  write_winlist(server.winlist);
  send_winlist(server.winlist, *sender.channel(), nullptr);
  return Outcome::Kept;
}

Outcome handle_save(Server& server, Client& sender, std::string_view, std::string_view) {
  if (write_game_conf(server) < 0) {
    log_msg(0, LOG_NOT_SAVED);
    Tprintf(sender.socket, TXT_NOT_SAVED, ATTR_TEXT);
  } else {
    Tprintf(sender.socket, TXT_SAVED, ATTR_TEXT);
  }
  return Outcome::Kept;
}

Outcome handle_reset(Server& server, Client& sender, std::string_view, std::string_view) {
  // The read is evaluated before the answer goes out; a negative result selects TXT_NOT_FOUND.
  Tprintf(sender.socket, read_game_conf(server) < 0 ? TXT_NOT_FOUND : TXT_LOADED, ATTR_TEXT);
  return Outcome::Kept;
}
