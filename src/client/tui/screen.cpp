// Curses set-up: keys as codes, no echo, no wait for input, a short escape delay so that
// Esc and arrow keys answer at once.
#include "client/tui/screen.h"

#include "client/core/field.h"

namespace client {

namespace {

constexpr int ESCAPE_DELAY_MS = 25;

}  // namespace

int colour_index(std::uint8_t cell) {
  if (cell == CELL_EMPTY) return 0;
  if (is_special(cell)) return COLOUR_COUNT - 1;
  return cell <= LAST_COLOUR ? cell : 0;
}

short pair_of(int fg, int bg) { return static_cast<short>(1 + fg * COLOUR_COUNT + bg); }

Screen::Screen() {
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(ESCAPE_DELAY_MS);
  curs_set(0);
  colours_ = has_colors();
  if (colours_) {
    start_color();
    for (int fg = 0; fg < COLOUR_COUNT; ++fg) {
      for (int bg = 0; bg < COLOUR_COUNT; ++bg) {
        init_pair(pair_of(fg, bg), CELL_COLOURS[fg], CELL_COLOURS[bg]);
      }
      init_pair(static_cast<short>(PAIR_GHOST_BASE + fg), fg == 0 ? COLOR_WHITE : CELL_COLOURS[fg],
                COLOR_BLACK);
    }
    init_pair(PAIR_SPECIAL, COLOR_BLACK, COLOR_WHITE);
    init_pair(PAIR_HIT, COLOR_WHITE, COLOR_RED);
    init_pair(PAIR_GOOD, COLOR_GREEN, COLOR_BLACK);
    init_pair(PAIR_NOTICE, COLOR_YELLOW, COLOR_BLACK);
    init_pair(PAIR_BANNER, COLOR_BLACK, COLOR_YELLOW);
    for (short i = 0; i < 9; ++i)
      init_pair(static_cast<short>(PAIR_LETTER_BASE + i), LETTER_COLOURS[i], COLOR_BLACK);
  }
}

}  // namespace client
