// Key names and the bindings file. The file is small; one larger than KEYS_FILE_MAX is
// refused whole rather than read in part.
#include "client/tui/keys.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

namespace client {

namespace {

constexpr std::size_t KEYS_FILE_MAX = 64 * 1024;
constexpr int FUNCTION_KEYS = 12;
constexpr wint_t KEY_DEL_BYTE = 127;
constexpr wint_t KEY_TAB_BYTE = '\t';

}  // namespace

// Key codes and characters are separate number ranges, so is_key_code decides which table applies.
// Several inputs share one name: KEY_ENTER, line feed and carriage return all give "Enter".
std::string key_name(wint_t ch, bool is_key_code) {
  if (is_key_code) {
    switch (ch) {
      case KEY_LEFT: return "Left";
      case KEY_RIGHT: return "Right";
      case KEY_UP: return "Up";
      case KEY_DOWN: return "Down";
      case KEY_ENTER: return "Enter";
      case KEY_BACKSPACE: return "Backspace";
      case KEY_PPAGE: return "PgUp";
      case KEY_NPAGE: return "PgDn";
      case KEY_HOME: return "Home";
      case KEY_END: return "End";
      case KEY_IC: return "Insert";
      case KEY_DC: return "Delete";
      default: break;
    }
    // Function keys up to F12 get names; a higher one falls through to the empty name.
    for (int n = 1; n <= FUNCTION_KEYS; ++n) {
      if (ch == static_cast<wint_t>(KEY_F(n))) return "F" + std::to_string(n);
    }
    return {};
  }
  if (ch == ' ') return "Space";
  if (ch == KEY_TAB_BYTE) return "Tab";
  if (ch == '\n' || ch == '\r') return "Enter";
  if (ch == KEY_DEL_BYTE || ch == '\b') return "Backspace";
  // Printable ASCII names itself, so 'a' gives "a"; characters beyond ASCII have no name and
  // cannot match a binding.
  if (ch > ' ' && ch < KEY_DEL_BYTE) return std::string(1, static_cast<char>(ch));
  return {};
}

std::string key_bindings_path() {
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/lineblox/keys";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/lineblox/keys";
  }
  return {};
}

KeyBindings load_key_bindings(std::vector<std::string>& errors) {
  KeyBindings bindings;
  const std::string path = key_bindings_path();
  if (path.empty()) return bindings;
  std::ifstream in(path, std::ios::binary);
  if (!in) return bindings;
  std::string text;
  char chunk[4096];
  // The last short read sets the fail state but still delivers bytes, hence the gcount() test:
  // 5000 bytes arrive as 4096 and then 904.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Testing after each chunk keeps at most one chunk beyond the limit in memory; nothing has
    // been parsed yet, so the defaults are returned.
    if (text.size() > KEYS_FILE_MAX) {
      errors.push_back(path + ": larger than 64 KiB, not read");
      return bindings;
    }
  }
  std::vector<std::string> faults;
  bindings.read(text, faults);
  for (const std::string& fault : faults) errors.push_back(path + ": " + fault);
  return bindings;
}

}  // namespace client
