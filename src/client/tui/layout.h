// Where the terminal client puts things, from the terminal's size alone (no curses, so
// it is tested as plain arithmetic): the own field at the left, the other five fields as
// large as the room allows (two columns per cell and full height on big terminals, down
// to one column and half height), and the panel (status, specials, key hint, event log,
// chat, input line) in the room left over.
#pragma once

#include <array>

namespace client {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

struct Layout {
  bool fits = false;  // false below 80 x 24
  Rect own;
  int cell_width = 1;       // screen columns per cell of the other fields
  bool full_height = false; // one screen row per field row (else two rows per screen row)
  std::array<Rect, 5> others{};
  Rect panel;
  int log_rows = 0;   // the event log's rows in the panel
  int chat_rows = 0;  // the chat's rows, between the log and the input line
};

inline constexpr int MIN_COLS = 80;
inline constexpr int MIN_LINES = 24;
// The panel's fixed rows: status, specials, key hint, input line.
inline constexpr int PANEL_FIXED_ROWS = 4;

Layout compute_layout(int cols, int lines);

}  // namespace client
