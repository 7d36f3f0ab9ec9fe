// The other fields take the largest of four scales that leaves the panel at least
// PANEL_MIN_ROWS below them; on the smallest terminals the panel sits beside the last row
// of fields instead.
#include "client/tui/layout.h"

#include <algorithm>

#include "client/core/field.h"

namespace client {

namespace {

constexpr int OWN_WIDTH = FIELD_WIDTH * 2 + 2;
constexpr int OWN_HEIGHT = FIELD_HEIGHT + 2;
constexpr int OTHERS = 5;
constexpr int PANEL_MIN_ROWS = 11;

struct Scale {
  int cell_width;
  bool full_height;
};
// Largest first.
constexpr std::array<Scale, 4> SCALES = {{{2, true}, {1, true}, {2, false}, {1, false}}};

int field_width(int cell_width) { return FIELD_WIDTH * cell_width + 1; }
int field_height(bool full) { return (full ? FIELD_HEIGHT : FIELD_HEIGHT / 2) + 1; }

void split_panel(Layout& layout) {
  const int rows = std::max(0, layout.panel.h - PANEL_FIXED_ROWS);
  layout.log_rows = std::max(std::min(rows, 3), rows * 2 / 5);
  layout.chat_rows = rows - layout.log_rows;
}

}  // namespace

Layout compute_layout(int cols, int lines) {
  Layout layout;
  if (cols < MIN_COLS || lines < MIN_LINES) return layout;
  layout.fits = true;
  layout.own = Rect{0, 0, OWN_WIDTH, OWN_HEIGHT};
  const int room = cols - OWN_WIDTH;
  for (const Scale& scale : SCALES) {
    const int w = field_width(scale.cell_width);
    const int h = field_height(scale.full_height);
    const int per_row = std::min(OTHERS, room / w);
    if (per_row == 0) continue;
    const int grid_rows = (OTHERS + per_row - 1) / per_row;
    if (grid_rows * h + PANEL_MIN_ROWS > lines) continue;
    layout.cell_width = scale.cell_width;
    layout.full_height = scale.full_height;
    for (int i = 0; i < OTHERS; ++i) {
      layout.others[static_cast<std::size_t>(i)] =
          Rect{OWN_WIDTH + (i % per_row) * w, (i / per_row) * h, w, h};
    }
    layout.panel = Rect{OWN_WIDTH, grid_rows * h, room, lines - grid_rows * h};
    split_panel(layout);
    return layout;
  }
  // The smallest scale, the panel beside the last row of fields.
  const int w = field_width(1);
  const int h = field_height(false);
  const int per_row = std::min(OTHERS, room / w);
  const int grid_rows = (OTHERS + per_row - 1) / per_row;
  for (int i = 0; i < OTHERS; ++i) {
    layout.others[static_cast<std::size_t>(i)] =
        Rect{OWN_WIDTH + (i % per_row) * w, (i / per_row) * h, w, h};
  }
  const int last_row = OTHERS - (grid_rows - 1) * per_row;
  const int top = (grid_rows - 1) * h;
  layout.panel = Rect{OWN_WIDTH + last_row * w, top, room - last_row * w, lines - top};
  split_panel(layout);
  return layout;
}

}  // namespace client
