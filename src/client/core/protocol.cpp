// Parsing and building of game messages. The parser is strict about numbers (a
// message whose number is missing or not a number is dropped as a whole) and lenient
// about texts, which are taken as they come.
#include "client/core/protocol.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace client {

namespace {

// Translates between wire lines and Message records. On the way in, parse_message takes the first
// word, picks a branch by it and reads the remaining fields from left to right through one Reader;
// a failed read ends in nullopt, so no half-filled record gets out. On the way out, the builders
// join their fields with blanks and framed adds the end byte, while login_message first scrambles
// its whole text with encode_login_text.
constexpr std::string_view LOGIN_WORD = "brikkastart";
constexpr char PLINE_MARK = '\x04';
constexpr char WINLIST_PLAYER = 'p';
constexpr char WINLIST_TEAM = 't';
// Used in two ways: as a mask it keeps the low byte (0 to 255), as a modulus in the login
// scrambling it gives 0 to 254.
constexpr int HEX_BYTE = 255;
constexpr int KEY_CHAR_BASE = 48;

// The attribute bytes the server uses for colour and style in partyline texts.
constexpr std::string_view ATTRIBUTE_BYTES =
    "\x02\x03\x04\x05\x06\x08\x0c\x0e\x0f\x10\x11\x13\x14\x16\x17\x18\x19\x1f";

// A cursor over text it does not own. After each successful read `rest` starts at the next field,
// so the calls must follow the order of the fields in the message.
struct Reader {
  std::string_view rest;

  // The digits must be followed by a blank or the end: "12 x" gives 12 and leaves "x", while "12x"
  // fails. A number too large for int fails as well. After a failure `rest` may already have
  // moved, so the caller has to give up the message.
  bool number(int& value) {
    const char* end = rest.data() + rest.size();
    const auto [ptr, error] = std::from_chars(rest.data(), end, value);
    if (error != std::errc() || ptr == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
    if (!rest.empty() && rest.front() != ' ') return false;
    skip_blanks();
    return true;
  }
  std::string word() {
    const auto end = rest.find(' ');
    std::string w(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    skip_blanks();
    return w;
  }
  void skip_blanks() {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
};

// Each row is a type letter, a name, ';' and a score. In "pAnn;12 ta;b c;7" the first row is
// player Ann with 12. In the second, the ';' after "a" has no digits behind it, so the search goes
// on and gives team "a;b c" with 7.
bool parse_winlist(std::string_view rest, std::vector<WinlistRow>& rows) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty()) {
    WinlistRow row;
    if (rest.front() != WINLIST_PLAYER && rest.front() != WINLIST_TEAM) return false;
    row.team = rest.front() == WINLIST_TEAM;
    rest.remove_prefix(1);
    // The name runs up to the ';' that is followed by a score and a blank or the end:
    // team names may hold blanks and semicolons.
    std::size_t from = 0;
    bool found = false;
    while (!found) {
      const auto semi = rest.find(';', from);
      if (semi == std::string_view::npos) return false;
      std::size_t digits = semi + 1;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (digits > semi + 1 && (digits == rest.size() || rest[digits] == ' ')) {
        row.name = std::string(rest.substr(0, semi));
        // Digits too large for 64 bits leave the score at its initial 0, and the row is still
        // kept.
        std::from_chars(rest.data() + semi + 1, rest.data() + digits, row.score);
        rest.remove_prefix(digits);
        found = true;
      } else {
        from = semi + 1;
      }
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    rows.push_back(std::move(row));
  }
  return true;
}

std::string framed(std::string text) {
  text += MESSAGE_END;
  return text;
}

// A text argument without the bytes that would end the message early on the server's
// side (0xFF, line ends) or cut it short (NUL): typed or given text cannot smuggle in a
// message of its own.
std::string clean(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != MESSAGE_END && c != '\n' && c != '\r' && c != '\0') out += c;
  }
  return out;
}

}  // namespace

// The words are grouped by the fields that follow them, so a new message of a known form only
// needs its word and kind in that group. A line that starts with a blank gives an empty word and
// parses to nothing.
std::optional<Message> parse_message(std::string_view line) {
  Reader in{line};
  const std::string word = in.word();
  Message m;
  if (word == "playernum" || word == "playerleave" || word == "playerlost" ||
      word == "playerwon" || word == "kick") {
    m.kind = word == "playernum"     ? MessageKind::PLAYERNUM
             : word == "playerleave" ? MessageKind::PLAYERLEAVE
             : word == "playerlost"  ? MessageKind::PLAYERLOST
             : word == "playerwon"   ? MessageKind::PLAYERWON
                                     : MessageKind::KICK;
    if (!in.number(m.number)) return std::nullopt;
    return m;
  }
  if (word == "playerjoin" || word == "team" || word == "pline" || word == "plineact" ||
      word == "f") {
    m.kind = word == "playerjoin" ? MessageKind::PLAYERJOIN
             : word == "team"     ? MessageKind::TEAM
             : word == "pline"    ? MessageKind::PLINE
             : word == "plineact" ? MessageKind::PLINEACT
                                  : MessageKind::FIELD;
    if (!in.number(m.number)) return std::nullopt;
    m.text = std::string(in.rest);
    // Only one leading mark is removed, and only for pline; a plineact text keeps its first byte.
    if (m.kind == MessageKind::PLINE && !m.text.empty() && m.text.front() == PLINE_MARK) {
      m.text.erase(0, 1);
    }
    // A join needs a nickname, whereas an empty team or text is a valid value for the other kinds
    // here.
    if (m.kind == MessageKind::PLAYERJOIN && m.text.empty()) return std::nullopt;
    return m;
  }
  if (word == "lvl") {
    m.kind = MessageKind::LEVEL;
    if (!in.number(m.number) || !in.number(m.value)) return std::nullopt;
    return m;
  }
  if (word == "sb") {
    m.kind = MessageKind::SPECIAL;
    if (!in.number(m.number)) return std::nullopt;
    // The target comes before the word and the sender after it: "sb 0 cs2 3" gives number 0, text
    // "cs2" and sender 3.
    m.text = in.word();
    if (m.text.empty() || !in.number(m.sender)) return std::nullopt;
    return m;
  }
  if (word == "pause") {
    m.kind = MessageKind::PAUSE;
    if (!in.number(m.value)) return std::nullopt;
    return m;
  }
  if (word == "gmsg" || word == "noconnecting") {
    m.kind = word == "gmsg" ? MessageKind::GMSG : MessageKind::NOCONNECTING;
    m.text = std::string(in.rest);
    return m;
  }
  if (word == "newgame") {
    auto settings = parse_game_settings(in.rest);
    if (!settings) return std::nullopt;
    m.kind = MessageKind::NEWGAME;
    m.settings = *settings;
    return m;
  }
  if (word == "endgame" || word == "ingame") {
    m.kind = word == "endgame" ? MessageKind::ENDGAME : MessageKind::INGAME;
    return m;
  }
  if (word == "winlist") {
    m.kind = MessageKind::WINLIST;
    if (!parse_winlist(in.rest, m.winlist)) return std::nullopt;
    return m;
  }
  return std::nullopt;
}

// The first hex pair is the seed, and each later byte is mixed with the encoded byte before it, so
// one changed character alters what follows. For text "b" (98), seed 0 and key "1", the output
// starts with 00; then (0 + 98) % 255 is 98, and 98 ^ (48 + 1) is 83, hex 53, which gives "0053".
std::string encode_login_text(std::string_view text, int seed, std::string_view key_digits) {
  std::string line;
  char pair[3];
  int prev = seed & HEX_BYTE;
  std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(prev));
  line += pair;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast a byte above 127 could be negative where char is signed, and the remainder
    // below would be wrong.
    const int c = static_cast<unsigned char>(text[i]);
    const int digit = key_digits.empty() ? 0 : key_digits[i % key_digits.size()] - '0';
    const int encoded = ((prev + c) % HEX_BYTE) ^ (KEY_CHAR_BASE + digit);
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(encoded & HEX_BYTE));
    line += pair;
    prev = encoded & HEX_BYTE;
  }
  return line;
}

// Draws the key length (1 to 5), then the digits, then the seed. The same generator state
// therefore gives the same line, and reordering the draws would change it.
std::string login_message(std::string_view nick, Rng& rng) {
  constexpr int MIN_KEY = 1;
  constexpr int MAX_KEY = 5;
  std::string key;
  const int length = MIN_KEY + rng.below(MAX_KEY - MIN_KEY + 1);
  for (int i = 0; i < length; ++i) key += static_cast<char>('0' + rng.below(10));
  std::string text(LOGIN_WORD);
  text += ' ';
  text += nick;
  text += ' ';
  text += CLIENT_VERSION;
  return framed(encode_login_text(text, rng.below(HEX_BYTE + 1), key));
}

std::string team_message(int number, std::string_view team) {
  return framed("team " + std::to_string(number) + " " + clean(team));
}
std::string pline_message(int number, std::string_view text) {
  return framed("pline " + std::to_string(number) + " " + clean(text));
}
std::string plineact_message(int number, std::string_view text) {
  return framed("plineact " + std::to_string(number) + " " + clean(text));
}
std::string gmsg_message(std::string_view text) { return framed("gmsg " + clean(text)); }
std::string field_message(int number, std::string_view field_text) {
  return framed("f " + std::to_string(number) + " " + std::string(field_text));
}
std::string level_message(int number, int level) {
  return framed("lvl " + std::to_string(number) + " " + std::to_string(level));
}
std::string special_message(int target, std::string_view word, int sender) {
  return framed("sb " + std::to_string(target) + " " + clean(word) + " " +
                std::to_string(sender));
}
// The flag comes before the player's number: starting as player 3 gives "startgame 1 3".
std::string startgame_message(bool start, int number) {
  return framed(std::string("startgame ") + (start ? "1 " : "0 ") + std::to_string(number));
}
std::string pause_message(bool pause, int number) {
  return framed(std::string("pause ") + (pause ? "1 " : "0 ") + std::to_string(number));
}
std::string playerlost_message(int number) {
  return framed("playerlost " + std::to_string(number));
}
std::string query_line(std::string_view query) { return std::string(query) + "\n"; }

// The length is counted in bytes, not characters, and bytes from 0x80 to 0xfe are accepted, so an
// accented letter in UTF-8 takes two of the 30.
bool valid_nick(std::string_view nick) {
  if (nick.empty() || nick.size() > static_cast<std::size_t>(NICK_MAX)) return false;
  for (char c : nick) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7f || b == 0xff) return false;
  }
  return true;
}

// Two players without a team are not team mates, which is why an empty name gives false even
// against another empty one.
bool same_team(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string strip_attributes(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (ATTRIBUTE_BYTES.find(c) == std::string_view::npos) plain += c;
  }
  return plain;
}

}  // namespace client
