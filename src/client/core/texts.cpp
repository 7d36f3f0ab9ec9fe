// The client's words. Event lines start with "*** " so they stand apart from chat.
#include "client/core/texts.h"

#include <array>

#include "client/core/protocol.h"

namespace client {

namespace {

// Turns events and special letters into English lines, and filters server text meant for a
// terminal. One constant table holds the words for the specials; the name, effect and legend
// functions look letters up in it, and the event line for a used special takes its name from there
// too. Names and texts inside an event enter its line unchanged, so filtering is a separate step
// left to the caller. The functions keep no state between calls.
struct SpecialText {
  char letter;
  std::string_view name;
  std::string_view effect;
};

// The first entry with a matching letter wins, so a letter may stand here only once.
constexpr std::array<SpecialText, 9> SPECIALS = {{
    {'a', "Add Line", "adds a line with one gap at the bottom"},
    {'c', "Clear Line", "removes the bottom line"},
    {'n', "Nuke Field", "empties the whole field"},
    {'r', "Random Clear", "empties ten random cells"},
    {'s', "Switch Fields", "swaps the fields of user and target"},
    {'b', "Clear Specials", "turns every special into a plain block"},
    {'g', "Gravity", "drops every block down, closing holes"},
    {'q', "Quake", "shifts every row sideways at random"},
    {'o', "Block Bomb", "each o blows its neighbours around"},
}};

// The length of the well-formed UTF-8 character at the start of `text` (shortest form,
// no surrogates, at most U+10FFFF), or 0; `code` gets its code point.
std::size_t utf8_character(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  // These bounds apply to the second byte only; later bytes take 0x80 to 0xBF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // After 0xE0 a second byte below 0xA0 would spell a code that fits in two bytes; after 0xED
    // one above 0x9F would spell a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is malformed; testing here keeps the loop from
  // reading past the end.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned b = byte(i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
    // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. If a later byte
    // fails, `code` is left half built, so use it only with a length above 0.
    code = (code << 6) | (b & 0x3F);
  }
  return length;
}

const SpecialText* find_special(char letter) {
  for (const SpecialText& s : SPECIALS) {
    if (s.letter == letter) return &s;
  }
  return nullptr;
}

std::string with_mark(std::string text) { return "*** " + text; }

}  // namespace

std::string special_name(char letter) {
  const SpecialText* s = find_special(letter);
  return s ? std::string(s->name) : std::string(1, letter);
}

// Empty for a letter outside the table, so the legend line for 'x' reads "x = x: ".
std::string_view special_effect(char letter) {
  const SpecialText* s = find_special(letter);
  return s ? s->effect : std::string_view();
}

std::string special_legend_line(char letter) {
  return std::string(1, letter) + " = " + special_name(letter) + ": " +
         std::string(special_effect(letter));
}

// `count` is a number of lines for LINES_ADDED, but a flag for PLAYER_OUT, GAME_WON and
// OPERATOR_CHANGED, where 1 means the event is about this player.
std::string event_text(const Event& e) {
  switch (e.kind) {
    case EventKind::JOINED:
      return with_mark(e.name + " joined as player " + std::to_string(e.player));
    case EventKind::LEFT:
      return with_mark(e.name + " left");
    case EventKind::TEAM_CHANGED:
      return with_mark(e.text.empty() ? e.name + " plays alone" : e.name + " is on team " + e.text);
    case EventKind::SPECIAL:
      return with_mark(special_name(e.special) + " on " + e.name + " from " + e.from_name);
    case EventKind::LINES_ADDED:
      return with_mark(e.from_name + " sends " + std::to_string(e.count) +
                       (e.count == 1 ? " line" : " lines") + " to all");
    case EventKind::SUDDEN_DEATH:
      return with_mark("Sudden death: a line for everyone");
    case EventKind::GAME_STARTED:
      return with_mark("A new game has started");
    case EventKind::GAME_ENDED:
      return with_mark("The game has ended");
    case EventKind::GAME_WATCHED:
      return with_mark("A game is in progress; you watch it");
    case EventKind::PAUSED:
      return with_mark("The game is paused");
    case EventKind::RESUMED:
      return with_mark("The game goes on");
    case EventKind::PLAYER_OUT:
      return with_mark(e.count == 1 ? std::string("You are out") : e.name + " is out");
    case EventKind::GAME_WON:
      // The team is tested first, so a team's win names the team even when `count` is 1.
      if (!e.text.empty()) return with_mark("Team " + e.text + " won the game (" + e.name + ")");
      return with_mark(e.count == 1 ? std::string("You won the game") : e.name + " won the game");
    case EventKind::OPERATOR_CHANGED:
      return with_mark(e.count == 1 ? std::string("You are the channel operator now")
                                    : e.name + " is the channel operator now");
    case EventKind::KICKED:
      return with_mark(e.name + " was kicked");
    case EventKind::NOT_OPERATOR:
      // `text` completes the sentence: with NEEDS_START and the name Ann it reads "Only the
      // channel operator (Ann) can start a game".
      return with_mark("Only the channel operator" + (e.name.empty() ? "" : " (" + e.name + ")") +
                       " can " + e.text);
    case EventKind::TEAM_REFUSED:
      return with_mark("The team can change only between games");
    case EventKind::REFUSED:
      return with_mark("The server refused the login: " + e.text);
    case EventKind::DISCONNECTED:
      return with_mark(e.text.empty() ? std::string("The connection was lost")
                                      : "Disconnected: " + e.text);
  }
  return {};
}

std::string terminal_text(std::string_view text, bool utf8) {
  const std::string plain = strip_attributes(text);
  std::string out;
  // Each step below writes at most as many bytes as it takes, so this size is enough.
  out.reserve(plain.size());
  std::string_view rest = plain;
  while (!rest.empty()) {
    const auto b = static_cast<unsigned char>(rest[0]);
    if (b < 0x80) {
      out += (b < ' ' && b != '\n') || b == 0x7F ? ' ' : static_cast<char>(b);
      rest.remove_prefix(1);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8 ? utf8_character(rest, code) : 0;
    // The length is tested first because `code` counts only for a whole character. C2 9B decodes
    // to 0x9B and becomes one '?' for both bytes; a malformed start drops one byte only, so C3 41
    // gives "?A".
    if (length == 0 || code <= 0x9F) {  // a stray byte, or a C1 control written in UTF-8
      out += '?';
      rest.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    out.append(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  return out;
}

std::string chat_line(std::string_view nick, std::string_view text) {
  return "<" + std::string(nick) + "> " + std::string(text);
}

std::string action_line(std::string_view nick, std::string_view text) {
  return "* " + std::string(nick) + " " + std::string(text);
}

}  // namespace client
