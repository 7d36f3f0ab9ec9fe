// The bindings table. A key bound to two actions goes to the one read last: a line of the
// file takes its keys away from the actions that had them.
#include "client/core/key_bindings.h"

#include <algorithm>

namespace client {

namespace {

// Turns the lines of a bindings text into key lists per action and finds the action of a key name.
// One static table, indexed by the Action value, supplies the file words, the help texts and the
// default keys; the constructor copies the defaults and read then changes them line by line.
// Because read first takes its new keys out of every list, action_of finds at most one owner for a
// key.
struct ActionText {
  std::string_view word;
  std::string_view help;
  std::vector<std::string> keys;
};

// The rows must stand in the order of the Action enumerators, because they are indexed by the
// enum's value; a swapped pair would trade words, help and keys.
const std::array<ActionText, ACTION_COUNT>& action_texts() {
  static const std::array<ActionText, ACTION_COUNT> TEXTS = {{
      {"move_left", "move left", {"Left", "h"}},
      {"move_right", "move right", {"Right", "l"}},
      {"rotate", "rotate clockwise", {"Up", "k"}},
      {"rotate_back", "rotate the other way", {"z", "i"}},
      {"soft_drop", "down one row", {"Down", "j"}},
      {"drop", "drop", {"Space"}},
      {"discard", "throw special away", {"d"}},
      {"start", "start game (operator)", {"s"}},
      {"stop", "stop game (operator)", {"S"}},
      {"pause", "pause/resume (operator)", {"p"}},
      {"winlist", "winlist", {"w"}},
      {"chat", "chat (Tab/Esc back)", {"Tab"}},
      {"scroll_up", "chat back", {"PgUp"}},
      {"scroll_down", "chat forward", {"PgDn"}},
      {"help", "this help", {"F1", "?"}},
      {"quit", "quit", {"q"}},
  }};
  return TEXTS;
}

constexpr std::array<std::string_view, 14> NAMED_KEYS = {
    "Left", "Right", "Up", "Down", "Space", "Enter", "Tab",
    "Backspace", "PgUp", "PgDn", "Home", "End", "Insert", "Delete"};
constexpr int FUNCTION_KEYS = 12;

// The views point into `line`, so they last only as long as its text. A carriage return counts as
// a blank, which lets files with CRLF line ends read the same.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

std::string_view action_word(Action action) {
  return action == Action::COUNT ? "" : action_texts()[static_cast<std::size_t>(action)].word;
}

std::string_view action_help(Action action) {
  return action == Action::COUNT ? "" : action_texts()[static_cast<std::size_t>(action)].help;
}

bool valid_key_name(std::string_view key) {
  // Letter case counts, so "s" and "S" are two keys. The digits 7, 8, 9 and 0 pass here, and so
  // does '#'.
  if (key.size() == 1) return key[0] > ' ' && key[0] < 127 && !(key[0] >= '1' && key[0] <= '6');
  if (std::find(NAMED_KEYS.begin(), NAMED_KEYS.end(), key) != NAMED_KEYS.end()) return true;
  for (int n = 1; n <= FUNCTION_KEYS; ++n) {
    if (key == "F" + std::to_string(n)) return true;
  }
  return false;
}

KeyBindings::KeyBindings() {
  for (std::size_t i = 0; i < ACTION_COUNT; ++i) keys_[i] = action_texts()[i].keys;
}

Action KeyBindings::action_of(std::string_view key) const {
  for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
    for (const std::string& bound : keys_[i]) {
      if (bound == key) return static_cast<Action>(i);
    }
  }
  return Action::COUNT;
}

void KeyBindings::read(std::string_view text, std::vector<std::string>& errors) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Only the view moves on, so `line` stays valid; without a final line feed the rest of the
    // text is the last line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty() || words[0].front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::size_t action = 0;
    while (action < ACTION_COUNT && action_texts()[action].word != words[0]) ++action;
    if (action == ACTION_COUNT) {
      errors.push_back(where + "unknown action '" + std::string(words[0]) + "'");
      continue;
    }
    if (words.size() < 2) {
      errors.push_back(where + "no key for " + std::string(words[0]));
      continue;
    }
    std::vector<std::string> keys;
    bool valid = true;
    for (std::size_t i = 1; i < words.size() && valid; ++i) {
      valid = valid_key_name(words[i]);
      if (!valid) errors.push_back(where + "unknown key '" + std::string(words[i]) + "'");
      keys.emplace_back(words[i]);
    }
    // One bad key rejects the whole line before keys_ is touched, so the action keeps the keys it
    // had.
    if (!valid) continue;
    // The new keys leave every list, the action's own included, and this must happen before the
    // move below empties `keys`. With the defaults, "chat w" leaves winlist without a key and
    // frees Tab.
    for (auto& others : keys_) {
      std::erase_if(others, [&](const std::string& k) {
        return std::find(keys.begin(), keys.end(), k) != keys.end();
      });
    }
    keys_[action] = std::move(keys);
  }
}

}  // namespace client
