// Wire forms of the field. Full form: one character per cell, '0'..'5' for empty and
// colours, a special's letter for a special. Partial form: a block character '!'..'/'
// (cell value + 33) followed by column ('3' + x) and row ('3' + y) pairs.
#include "client/core/field.h"

#include <vector>

namespace client {

namespace {

constexpr char BLOCK_CHAR_FIRST = '!';
constexpr char BLOCK_CHAR_LAST = '/';
constexpr char COORD_BASE = '3';
constexpr char DIGIT_BASE = '0';

bool is_block_char(char c) { return c >= BLOCK_CHAR_FIRST && c <= BLOCK_CHAR_LAST; }
bool is_column_char(char c) { return c >= COORD_BASE && c < COORD_BASE + FIELD_WIDTH; }
bool is_row_char(char c) { return c >= COORD_BASE && c < COORD_BASE + FIELD_HEIGHT; }

// The cell a full-form character stands for, or -1.
int full_char_cell(char c) {
  // Distance from '0' is the cell value, and the range runs on through the specials, so '6' reads
  // as 6 although full_text writes letters for specials.
  if (c >= DIGIT_BASE && c <= DIGIT_BASE + LAST_SPECIAL) return c - DIGIT_BASE;
  const std::uint8_t special = special_cell(c);
  return special != 0 ? special : -1;
}

}  // namespace

bool is_special(std::uint8_t cell) { return cell >= FIRST_SPECIAL && cell <= LAST_SPECIAL; }

// Returns 0 for a letter that is no special; full_char_cell relies on 0 never being a special's
// value.
std::uint8_t special_cell(char letter) {
  const auto at = SPECIAL_LETTERS.find(letter);
  return at == std::string_view::npos || letter == '\0'
             ? 0
             : static_cast<std::uint8_t>(FIRST_SPECIAL + at);
}

char special_letter(std::uint8_t cell) {
  return is_special(cell) ? SPECIAL_LETTERS[cell - FIRST_SPECIAL] : '\0';
}

std::string full_text(const Field& field) {
  std::string text;
  text.reserve(FIELD_CELLS);
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      const std::uint8_t cell = field.at(x, y);
      text += is_special(cell) ? special_letter(cell) : static_cast<char>(DIGIT_BASE + cell);
    }
  }
  return text;
}

// Cells are gathered by their new value, so each block character is written once: value 2 at
// column 4, row 20 becomes "#7G". Cells that became empty are sent too, under '!'.
std::string partial_text(const Field& from, const Field& to) {
  std::vector<std::string> groups(LAST_SPECIAL + 1);
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      const std::uint8_t cell = to.at(x, y);
      if (cell == from.at(x, y) || cell > LAST_SPECIAL) continue;
      groups[cell] += static_cast<char>(COORD_BASE + x);
      groups[cell] += static_cast<char>(COORD_BASE + y);
    }
  }
  std::string text;
  for (std::size_t value = 0; value < groups.size(); ++value) {
    if (groups[value].empty()) continue;
    text += static_cast<char>(BLOCK_CHAR_FIRST + value);
    text += groups[value];
  }
  return text;
}

std::string update_text(const Field& from, const Field& to) {
  if (from == to) return {};
  std::string partial = partial_text(from, to);
  // The partial form must be strictly shorter than a full field, otherwise the full form is sent.
  // Equal fields gave an empty text above.
  if (partial.size() < static_cast<std::size_t>(FIELD_CELLS)) return partial;
  return full_text(to);
}

// Length and first character tell the forms apart: block characters end at '/', just before '0',
// so no full form starts with one. The length is tested first, so an empty text is never indexed;
// it changes nothing and returns true.
bool apply_field_text(Field& field, std::string_view text) {
  if (text.size() == static_cast<std::size_t>(FIELD_CELLS) && !is_block_char(text[0])) {
    // Filled aside and copied over only at the end, so a bad character in a full form leaves the
    // field as it was.
    Field next;
    for (int i = 0; i < FIELD_CELLS; ++i) {
      const int cell = full_char_cell(text[static_cast<std::size_t>(i)]);
      if (cell < 0) return false;
      // Cells run row by row, so the remainder is the column and the quotient the row.
      next.set(i % FIELD_WIDTH, i / FIELD_WIDTH, static_cast<std::uint8_t>(cell));
    }
    field = next;
    return true;
  }
  std::size_t at = 0;
  // Partial updates are written straight into the field: on a false, the cells set before the bad
  // character stay changed.
  while (at < text.size()) {
    if (!is_block_char(text[at])) return false;
    const auto value = static_cast<std::uint8_t>(text[at] - BLOCK_CHAR_FIRST);
    ++at;
    // No column character is also a block character, so the first one that is not a column ends
    // the group. A column without a valid row after it is refused.
    while (at < text.size() && is_column_char(text[at])) {
      if (at + 1 >= text.size() || !is_row_char(text[at + 1])) return false;
      field.set(text[at] - COORD_BASE, text[at + 1] - COORD_BASE, value);
      at += 2;
    }
  }
  return true;
}

}  // namespace client
