// The player's keys: each action of a game front end bound to key names ("Left", "h",
// "Space", "F1", ...), with the defaults, and the small bindings file that changes them.
// Pure text: the terminal turns its key codes into these names, and reads the file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace client {

enum class Action {
  MOVE_LEFT,
  MOVE_RIGHT,
  ROTATE_CW,
  ROTATE_CCW,
  SOFT_DROP,
  HARD_DROP,
  DISCARD_SPECIAL,
  START_GAME,
  STOP_GAME,
  PAUSE,
  WINLIST,
  CHAT,
  SCROLL_UP,
  SCROLL_DOWN,
  HELP,
  QUIT,
  COUNT
};
constexpr std::size_t ACTION_COUNT = static_cast<std::size_t>(Action::COUNT);

// The action's name in the bindings file ("move_left", ...) and in words for the help.
std::string_view action_word(Action action);
std::string_view action_help(Action action);

class KeyBindings {
 public:
  // The defaults: arrows and h j k l, z for the other rotation, Space drops, ...
  KeyBindings();

  // The action of a key name; COUNT when the key is not bound. The digits 1 to 6 are not
  // bindable: they choose the target of a special.
  Action action_of(std::string_view key) const;
  const std::vector<std::string>& keys_of(Action action) const {
    return keys_[static_cast<std::size_t>(action)];
  }

  // Reads a bindings file: lines "ACTION KEY [KEY...]" replace that action's keys; blank
  // lines and lines starting with '#' are skipped. Each line at fault is left out and
  // described in `errors` ("line 3: unknown action 'jump'").
  void read(std::string_view text, std::vector<std::string>& errors);

 private:
  std::array<std::vector<std::string>, ACTION_COUNT> keys_;
};

// True for a key name the bindings understand: one printable character other than a
// blank or a digit 1 to 6, or a named key (Left, Right, Up, Down, Space, Enter, Tab,
// Backspace, PgUp, PgDn, Home, End, Insert, Delete, F1 to F12).
bool valid_key_name(std::string_view key);

}  // namespace client
