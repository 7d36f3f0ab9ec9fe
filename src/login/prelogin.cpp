// Pre-login queries and the login checks. Each refusal is one "noconnecting" message
// (or silence), then disconnect; the caller gets Outcome::Removed
// and never touches the client again. Query answers are plain "\n" lines that carry no
// control byte from a client; log entries about the client are within its budget.
#include "login/prelogin.h"

#include <string.h>

#include <algorithm>

#include "channel/client_log.h"
#include "channel/departure.h"
#include "config/winlist.h"
#include "core/log.h"
#include "core/version.h"
#include "core/text.h"
#include "game/game_control.h"
#include "login/login_decoder.h"
#include "net/send.h"
#include "wire/frame.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_QUERY_PLAYERS[] = "%s: Playerquery request\n";
constexpr char LOG_QUERY_VERSION[] = "%s: Version request\n";
constexpr char LOG_QUERY_LISTCHAN[] = "%s: ListChan request\n";
constexpr char LOG_QUERY_LISTUSER[] = "%s: ListUser request\n";
constexpr char LOG_QUERY_WINLIST[] = "%s: GetWinlist request\n";
constexpr char LOG_FULL[] = "%s: Disconnected because of FULL server.\n";
constexpr char LOG_INIT_LINE[] = "INIT: %s\n";
constexpr char LOG_INVALID_LOGIN_LINE[] =
    "%s: Disconnected due to invalid command (This can be normal)\n";
constexpr char LOG_FAILED_DECRYPTION[] = "%s: Disconnected due to failed decryption: %s\n";
constexpr char LOG_DECRYPTED[] = "DECR: %s\n";
constexpr char LOG_INVALID_BRIKKASTART[] = "%s: Disconnected due to invalid brikkastart: %s\n";
constexpr char LOG_INVALID_NICK[] = "%s Disconnected due to invalid nickname: %s\n";
constexpr char LOG_VERSION_NOT_ALLOWED[] = "%s: Client version (%s) not allowed!\n";
constexpr char LOG_NICK_EXISTS[] = "%s: Disconnected since nickname already exists on server: %s\n";

constexpr std::size_t SCAN_NICK_MAX = NICK_MAX;        // "%30[^ ]"
constexpr std::size_t SCAN_VERSION_MAX = VERSION_MAX;  // "%10s"

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_c_space(text[pos])) ++pos;
  return pos;
}

// A field of a plain query answer that came from a client (names, teams, versions,
// topics): its control bytes are left out, so it can neither end its row early nor
// add a row. Dropping rather than escaping keeps every answer free of new syntax.
std::string answer_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!is_control_byte(c)) out += c;
  }
  return out;
}

// Bytes a nickname may not hold: the message terminator would forge messages inside
// every text that names the player, and control bytes would break the lines of the
// log and of the plain query answers.
bool refused_in_nick(char c) { return c == MESSAGE_END || static_cast<unsigned char>(c) < 0x20; }

Outcome drop(Client& client) {
  disconnect(client, EndReason::Refused);
  return Outcome::Removed;
}

void answer_players(Server&, Client& client) {
  log_input(client, 9, LOG_QUERY_PLAYERS, client.host.c_str());
  Tprintf(client.socket, ANSWER_PLAYERS, count_players(*client.channel()));
}

void answer_version(Server&, Client& client) {
  log_input(client, 9, LOG_QUERY_VERSION, client.host.c_str());
  Tprintf(client.socket, ANSWER_VERSION, SERVER_VERSION, SERVER_BUILD);
}

void answer_listchan(Server& server, Client& client) {
  log_input(client, 9, LOG_QUERY_LISTCHAN, client.host.c_str());
  for (const auto& channel : server.world.channels()) {
    Tprintf(client.socket, ANSWER_CHANNEL, answer_field(channel->name).c_str(),
            answer_field(channel->topic).c_str(),
            count_players(*channel), channel->maxplayers, channel->priority,
            static_cast<int>(channel->game_state));
  }
  Tprintf(client.socket, ANSWER_END);
}

void answer_listuser(Server& server, Client& client) {
  log_input(client, 9, LOG_QUERY_LISTUSER, client.host.c_str());
  for (const auto& channel : server.world.channels()) {
    for_all_members(*channel, [&](const Client& member) {
      Tprintf(client.socket, ANSWER_USER, answer_field(member.nick).c_str(),
              answer_field(member.team).c_str(), answer_field(member.version).c_str(),
              member.playernum, static_cast<int>(member.play_state), member.level,
              answer_field(channel->name).c_str());
    });
  }
  Tprintf(client.socket, ANSWER_END);
}

void answer_winlist(Server& server, Client& client) {
  log_input(client, LOG_ANY_LEVEL, LOG_QUERY_WINLIST, client.host.c_str());
  for (const WinlistEntry& entry : server.winlist) {
    if (!entry.used) continue;
    const std::string name = answer_field(entry.name_text());
    Tprintf(client.socket, ANSWER_WINLIST_ROW, name.c_str(), entry.kind,
            static_cast<unsigned long>(entry.score));
  }
  Tprintf(client.socket, ANSWER_END);
}

struct Query {
  const char* word;
  void (*answer)(Server&, Client&);
};

constexpr Query QUERIES[] = {
    {QUERY_PLAYERS, answer_players},   {QUERY_VERSION, answer_version},
    {QUERY_LISTCHAN, answer_listchan}, {QUERY_LISTUSER, answer_listuser},
    {QUERY_WINLIST, answer_winlist},
};

// Steps from the decoded login text on: the scan, the nickname, the version, the
// uniqueness, and acceptance into STATE_TEAM.
Outcome check_login(Server& server, Client& client, const std::string& text) {
  if (scan_login_text(text, client.nick, client.version) < 2) {
    log_input(client, 9, LOG_INVALID_BRIKKASTART, client.host.c_str(), text.c_str());
    return drop(client);
  }
  // A nickname carrying a byte that could forge a message or a line is refused like
  // the reserved one, and named without those bytes.
  const bool forges = std::any_of(client.nick.begin(), client.nick.end(), refused_in_nick);
  if (forges || same_text_ignoring_case(client.nick, RESERVED_NICK)) {
    std::string shown = client.nick;
    std::erase_if(shown, refused_in_nick);
    log_input(client, 9, LOG_INVALID_NICK, client.host.c_str(), shown.c_str());
    Tprintf(client.socket, MSG_NICK_NOT_ALLOWED, shown.c_str());
    server.counters.refuse(Refusal::NICKNAME);
    return drop(client);
  }
  if (client.version != SERVER_VERSION) {
    Tprintf(client.socket, MSG_VERSION_MISMATCH, client.version.c_str(), SERVER_VERSION);
    server.counters.refuse(Refusal::VERSION);
    log_input(client, 9, LOG_VERSION_NOT_ALLOWED, client.nick.c_str(), client.version.c_str());
    return drop(client);
  }
  if (server.world.nick_taken(client.nick, &client)) {
    Tprintf(client.socket, MSG_NICK_EXISTS);
    server.counters.refuse(Refusal::NICKNAME);
    log_input(client, 9, LOG_NICK_EXISTS, client.host.c_str(), client.nick.c_str());
    return drop(client);
  }
  client.team.clear();
  set_client_state(client, STATE_TEAM);
  send_winlist(server.winlist, *client.channel(), &client);
  Tprintf(client.socket, MSG_PLAYERNUM, client.playernum);
  return Outcome::Kept;
}

}  // namespace

int scan_login_text(std::string_view text, std::string& nick, std::string& version) {
  text = text.substr(0, text.find('\0'));  // the scan reads a C string
  constexpr std::string_view word = LOGIN_WORD;
  if (text.substr(0, word.size()) != word) return 0;
  std::size_t pos = skip_space(text, word.size());

  const std::size_t nick_start = pos;
  while (pos < text.size() && pos - nick_start < SCAN_NICK_MAX && text[pos] != ' ') ++pos;
  if (pos == nick_start) return 0;
  nick.assign(text.substr(nick_start, pos - nick_start));
  pos = skip_space(text, pos);

  const std::size_t version_start = pos;
  while (pos < text.size() && pos - version_start < SCAN_VERSION_MAX && !is_c_space(text[pos])) {
    ++pos;
  }
  if (pos == version_start) return 1;
  version.assign(text.substr(version_start, pos - version_start));
  return 2;
}

Outcome handle_init_line(Server& server, Client& client, std::string& line) {
  // The provisional number reserves nothing until the client reaches STATE_TEAM, so a
  // query to a full channel is refused as well.
  const int number = lowest_free_playernum(*client.channel(), &client);
  if (number == 0) {
    server.counters.refuse(Refusal::CHANNEL_FULL);
    Tprintf(client.socket, MSG_SERVER_FULL);
    log_input(client, 9, LOG_FULL, client.host.c_str());
    return drop(client);
  }
  client.playernum = number;
  log_input(client, 10, LOG_INIT_LINE, line.c_str());

  for (const Query& query : QUERIES) {
    if (same_text_ignoring_case(line, query.word)) {
      query.answer(server, client);
      return Outcome::Kept;
    }
  }

  if (line.size() <= SHORT_LINE_MAX) {
    log_input(client, 9, LOG_INVALID_LOGIN_LINE, client.host.c_str());
    return drop(client);
  }
  if (decode_login(line) != 0) {
    log_input(client, 9, LOG_FAILED_DECRYPTION, client.host.c_str(), line.c_str());
    return drop(client);
  }
  const std::string text = hex_to_text(line);
  log_msg(10, LOG_DECRYPTED, text.c_str());
  return check_login(server, client, text);
}
