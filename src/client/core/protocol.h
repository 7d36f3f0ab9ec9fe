// The game protocol as the client speaks it: every message the server sends or relays,
// parsed into one record, and a builder for every message the client sends. Messages
// are handed over without their closing 0xFF; the builders add it. Unknown and
// malformed messages parse to nothing and are skipped by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/random.h"
#include "client/core/rules.h"

namespace client {

constexpr char MESSAGE_END = '\xff';
constexpr std::string_view CLIENT_VERSION = "1.13";
constexpr int NICK_MAX = 30;
constexpr int TEAM_MAX = 30;
constexpr int MAX_PLAYERS = 6;
constexpr int SERVER_NUMBER = 0;
constexpr int DEFAULT_PORT = 31457;
// The special word this client sends, with target 0, for the classic rule's lines
// ("cs1", "cs2" or "cs4": that many lines to every opponent).
constexpr std::string_view CLASSIC_WORD = "cs";

// The pre-login queries, sent as plain lines.
constexpr std::string_view QUERY_PLAYERS = "playerquery";
constexpr std::string_view QUERY_VERSION = "version";
constexpr std::string_view QUERY_CHANNELS = "listchan";
constexpr std::string_view QUERY_USERS = "listuser";
constexpr std::string_view QUERY_WINLIST = "getwinlist";
constexpr std::string_view QUERY_END = "+OK";

enum class MessageKind {
  PLAYERNUM,     // number
  PLAYERJOIN,    // number, text = nickname
  PLAYERLEAVE,   // number
  TEAM,          // number, text = team (may be empty)
  PLINE,         // number, text (the server's leading byte 4 removed)
  PLINEACT,      // number, text
  GMSG,          // text
  FIELD,         // number, text = field text
  LEVEL,         // number, value = level
  SPECIAL,       // number = target, text = special word, sender
  NEWGAME,       // settings
  ENDGAME,
  PAUSE,         // value 0 or 1
  PLAYERLOST,    // number
  PLAYERWON,     // number
  WINLIST,       // winlist rows
  INGAME,
  NOCONNECTING,  // text = the reason
  KICK,          // number
};

struct WinlistRow {
  bool team = false;
  std::string name;
  std::int64_t score = 0;
};

struct Message {
  MessageKind kind = MessageKind::ENDGAME;
  int number = 0;
  int value = 0;
  int sender = 0;
  std::string text;
  GameSettings settings;
  std::vector<WinlistRow> winlist;
};

std::optional<Message> parse_message(std::string_view line);

// Builders; each returns the message with its closing 0xFF. Text arguments lose any
// 0xFF, line end or NUL byte they hold, so no text can carry a message of its own.
std::string login_message(std::string_view nick, Rng& rng);
std::string team_message(int number, std::string_view team);
std::string pline_message(int number, std::string_view text);
std::string plineact_message(int number, std::string_view text);
std::string gmsg_message(std::string_view text);
std::string field_message(int number, std::string_view field_text);
std::string level_message(int number, int level);
std::string special_message(int target, std::string_view word, int sender);
std::string startgame_message(bool start, int number);
std::string pause_message(bool pause, int number);
std::string playerlost_message(int number);
std::string query_line(std::string_view query);

// The login line for a text, scrambled with `seed` and the repeating key digits: the
// decoder on the server learns any key of 1 to 5 digits from the text's known start.
std::string encode_login_text(std::string_view text, int seed, std::string_view key_digits);

// True for a nickname the server can take: 1 to 30 characters, no blanks or control bytes.
bool valid_nick(std::string_view nick);
// True when two players are on one team: the same non-empty name, letter case ignored.
bool same_team(std::string_view a, std::string_view b);
// Text with the attribute bytes the server puts into chat removed, for plain displays.
std::string strip_attributes(std::string_view text);

}  // namespace client
