// The client's words. Event lines start with "*** " so they stand apart from chat.
#include "client/core/texts.h"

#include <array>

namespace client {

namespace {

struct SpecialText {
  char letter;
  std::string_view name;
  std::string_view effect;
};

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

std::string_view special_effect(char letter) {
  const SpecialText* s = find_special(letter);
  return s ? s->effect : std::string_view();
}

std::string special_legend_line(char letter) {
  return std::string(1, letter) + " = " + special_name(letter) + ": " +
         std::string(special_effect(letter));
}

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
      if (!e.text.empty()) return with_mark("Team " + e.text + " won the game (" + e.name + ")");
      return with_mark(e.count == 1 ? std::string("You won the game") : e.name + " won the game");
    case EventKind::OPERATOR_CHANGED:
      return with_mark(e.count == 1 ? std::string("You are the channel operator now")
                                    : e.name + " is the channel operator now");
    case EventKind::KICKED:
      return with_mark(e.name + " was kicked");
    case EventKind::NOT_OPERATOR:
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

std::string chat_line(std::string_view nick, std::string_view text) {
  return "<" + std::string(nick) + "> " + std::string(text);
}

std::string action_line(std::string_view nick, std::string_view text) {
  return "* " + std::string(nick) + " " + std::string(text);
}

}  // namespace client
