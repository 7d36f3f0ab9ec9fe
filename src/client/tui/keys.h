// The terminal's keys: curses key codes turned into the key names of the bindings, and
// the bindings file read from $XDG_CONFIG_HOME/lineblox/keys (or ~/.config/lineblox/keys).
#pragma once

#include <cwchar>
#include <string>
#include <vector>

#include "client/core/key_bindings.h"

namespace client {

// "Left", "Space", "F1", "a", ...; "" for a key that has no name.
std::string key_name(wint_t ch, bool is_key_code);

// The bindings: the defaults changed by the file when there is one. `errors` gets a line
// for each fault (the file's path first); a missing file is no fault.
KeyBindings load_key_bindings(std::vector<std::string>& errors);

// Where the bindings file is looked for ("" when neither variable is set).
std::string key_bindings_path();

}  // namespace client
