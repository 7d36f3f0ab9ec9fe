// The 12 x 22 field of the game client and its two wire forms: the full form (264
// characters, row by row) and the partial update (groups of one block character and
// the cells it sets). Both are read and written; `update_text` picks the shorter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace client {

constexpr int FIELD_WIDTH = 12;
constexpr int FIELD_HEIGHT = 22;
constexpr int FIELD_CELLS = FIELD_WIDTH * FIELD_HEIGHT;

// Cell values: 0 empty, 1 to 5 block colours, 6 to 14 the specials in this order.
constexpr std::string_view SPECIAL_LETTERS = "acnrsbgqo";
constexpr std::uint8_t CELL_EMPTY = 0;
constexpr std::uint8_t FIRST_COLOUR = 1;
constexpr std::uint8_t LAST_COLOUR = 5;
constexpr std::uint8_t FIRST_SPECIAL = 6;
constexpr std::uint8_t LAST_SPECIAL = 14;

bool is_special(std::uint8_t cell);
// The cell value of a special letter, or 0 for anything else.
std::uint8_t special_cell(char letter);
// The letter of a special cell value; '\0' for a cell that holds none.
char special_letter(std::uint8_t cell);

class Field {
 public:
  // Row 0 is the top row, column 0 the leftmost column.
  std::uint8_t at(int x, int y) const {
    return cells_[static_cast<std::size_t>(y * FIELD_WIDTH + x)];
  }
  void set(int x, int y, std::uint8_t value) {
    cells_[static_cast<std::size_t>(y * FIELD_WIDTH + x)] = value;
  }
  static bool inside(int x, int y) {
    return x >= 0 && x < FIELD_WIDTH && y >= 0 && y < FIELD_HEIGHT;
  }
  void clear() { cells_.fill(CELL_EMPTY); }
  bool operator==(const Field&) const = default;

 private:
  std::array<std::uint8_t, FIELD_CELLS> cells_{};
};

// The 264-character full form.
std::string full_text(const Field& field);
// The partial update that turns `from` into `to`; empty when they are equal.
std::string partial_text(const Field& from, const Field& to);
// What to send after `from` became `to`: the shorter of the two forms, never a partial
// text of exactly 264 characters (a receiver would take it for a full field). Empty
// when nothing changed.
std::string update_text(const Field& from, const Field& to);

// Applies a field text from the wire to `field`. A full text that is not made of
// field characters leaves the field as it was; a partial text is applied group by group
// up to its first fault, as the server stores it. Returns false on any fault.
bool apply_field_text(Field& field, std::string_view text);

}  // namespace client
