// The terminal in curses mode, owned by one object: entered when it is made, restored
// when it goes (on every way out), with the colour pairs the client draws with.
#pragma once

#include <cstdint>

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

namespace client {

// Colour numbers of the cell values: empty, the five block colours, specials.
inline constexpr int COLOUR_COUNT = 7;
inline constexpr short CELL_COLOURS[COLOUR_COUNT] = {
    COLOR_BLACK, COLOR_CYAN, COLOR_YELLOW, COLOR_BLUE, COLOR_GREEN, COLOR_RED, COLOR_MAGENTA};
inline constexpr short PAIR_SPECIAL = COLOUR_COUNT * COLOUR_COUNT + 1;
inline constexpr short PAIR_HIT = PAIR_SPECIAL + 1;
inline constexpr short PAIR_GOOD = PAIR_HIT + 1;
inline constexpr short PAIR_NOTICE = PAIR_GOOD + 1;
inline constexpr short PAIR_BANNER = PAIR_NOTICE + 1;
inline constexpr short PAIR_GHOST_BASE = PAIR_BANNER + 1;            // + colour index
inline constexpr short PAIR_LETTER_BASE = PAIR_GHOST_BASE + COLOUR_COUNT;  // + special index
// The inventory's letters, coloured by what they do: red hurts the target, green helps it.
inline constexpr short LETTER_COLOURS[9] = {COLOR_RED,    COLOR_GREEN, COLOR_GREEN,
                                            COLOR_YELLOW, COLOR_CYAN,  COLOR_YELLOW,
                                            COLOR_GREEN,  COLOR_RED,   COLOR_MAGENTA};

// The colour index of a cell value: 0 empty, 1 to 5 the blocks, 6 any special.
int colour_index(std::uint8_t cell);
// The pair of a foreground and a background colour index.
short pair_of(int fg, int bg);

// Owns curses mode: the terminal is restored when it goes out of scope.
class Screen {
 public:
  Screen();
  ~Screen() { endwin(); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool colours() const { return colours_; }

 private:
  bool colours_ = false;
};

}  // namespace client
