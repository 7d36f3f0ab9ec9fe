// Special effects on a field. Row 0 is the top: "bottom line" is row FIELD_HEIGHT - 1.
#include "client/core/specials.h"

#include <array>

#include "client/core/rules.h"

#include <string>
#include <vector>

namespace client {

namespace {

std::uint8_t random_colour(Rng& rng) {
  // The + 1 lets the draw reach LAST_COLOUR as well.
  return static_cast<std::uint8_t>(FIRST_COLOUR + rng.below(LAST_COLOUR - FIRST_COLOUR + 1));
}

void clear_bottom_line(Field& field) {
  // Goes upwards so that each row is read before it is overwritten; downwards, the top row would
  // be copied all the way down.
  for (int y = FIELD_HEIGHT - 1; y > 0; --y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, y, field.at(x, y - 1));
  }
  for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, 0, CELL_EMPTY);
}

void random_clear(Field& field, Rng& rng) {
  // A draw may hit an empty cell or the same cell twice, so RANDOM_CLEAR_CELLS is the most that
  // can vanish.
  for (int i = 0; i < RANDOM_CLEAR_CELLS; ++i) {
    // One draw after the other: as two arguments of one call their order would be the
    // compiler's choice, and g++ and em++ choose differently.
    const int y = rng.below(FIELD_HEIGHT);
    const int x = rng.below(FIELD_WIDTH);
    field.set(x, y, CELL_EMPTY);
  }
}

void clear_specials(Field& field, Rng& rng) {
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      if (is_special(field.at(x, y))) field.set(x, y, random_colour(rng));
    }
  }
}

void gravity(Field& field) {
  for (int x = 0; x < FIELD_WIDTH; ++x) {
    int write = FIELD_HEIGHT - 1;
    for (int y = FIELD_HEIGHT - 1; y >= 0; --y) {
      const std::uint8_t cell = field.at(x, y);
      if (cell == CELL_EMPTY) continue;
      // Emptied before writing, since a block that already rests has write equal to y and would be
      // erased by the reverse order.
      field.set(x, y, CELL_EMPTY);
      field.set(x, write--, cell);
    }
  }
}

void quake(Field& field, Rng& rng) {
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    const int shift = rng.below(2 * QUAKE_MAX_SHIFT + 1) - QUAKE_MAX_SHIFT;
    if (shift == 0) continue;
    std::array<std::uint8_t, FIELD_WIDTH> row{};
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      // Adding FIELD_WIDTH keeps the index from going negative, as % keeps the sign in C++: x = 0
      // with shift -1 lands in column FIELD_WIDTH - 1.
      row[static_cast<std::size_t>((x + shift + FIELD_WIDTH) % FIELD_WIDTH)] = field.at(x, y);
    }
    for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, y, row[static_cast<std::size_t>(x)]);
  }
}

void block_bomb(Field& field, Rng& rng) {
  const std::uint8_t bomb = special_cell('o');
  // All bombs are found before the first goes off, and a neighbouring bomb is not thrown, so each
  // one explodes where it stood.
  std::vector<Cell> bombs;
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      if (field.at(x, y) == bomb) bombs.push_back({x, y});
    }
  }
  std::vector<std::uint8_t> thrown;
  for (const Cell& b : bombs) {
    field.set(b.x, b.y, CELL_EMPTY);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = b.x + dx;
        const int y = b.y + dy;
        if (!Field::inside(x, y) || field.at(x, y) == CELL_EMPTY || field.at(x, y) == bomb)
          continue;
        thrown.push_back(field.at(x, y));
        field.set(x, y, CELL_EMPTY);
      }
    }
  }
  // Thrown blocks land on empty cells only, so no block is lost by landing on another.
  std::vector<Cell> free;
  // Collected after the explosions, so the cells they emptied can be landed on too.
  for (int y = BOMB_LANDING_TOP_ROW; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      if (field.at(x, y) == CELL_EMPTY) free.push_back({x, y});
    }
  }
  for (std::uint8_t cell : thrown) {
    // Blocks left over when no cell is free are lost.
    if (free.empty()) break;
    const auto pick = static_cast<std::size_t>(rng.below(static_cast<int>(free.size())));
    field.set(free[pick].x, free[pick].y, cell);
    free.erase(free.begin() + static_cast<std::ptrdiff_t>(pick));
  }
}

}  // namespace

void add_line(Field& field, Rng& rng) {
  // Rows move up from the top, each read before it is overwritten. What stood in row 0 is gone.
  for (int y = 0; y < FIELD_HEIGHT - 1; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, y, field.at(x, y + 1));
  }
  const int gap = rng.below(FIELD_WIDTH);
  for (int x = 0; x < FIELD_WIDTH; ++x) {
    // The gap draws no colour, so the line takes one draw for the gap and one for each other cell.
    field.set(x, FIELD_HEIGHT - 1, x == gap ? CELL_EMPTY : random_colour(rng));
  }
}

bool apply_special(Field& field, char letter, const Field& sender, Rng& rng) {
  switch (letter) {
    case 'a': add_line(field, rng); return true;
    case 'c': clear_bottom_line(field); return true;
    case 'n': field.clear(); return true;
    case 'r': random_clear(field, rng); return true;
    // The only effect that reads the sender's field.
    case 's': field = sender; return true;
    case 'b': clear_specials(field, rng); return true;
    case 'g': gravity(field); return true;
    case 'q': quake(field, rng); return true;
    case 'o': block_bomb(field, rng); return true;
    // An unknown letter leaves the field and the generator untouched.
    default: return false;
  }
}

int clear_full_lines(Field& field, std::string& collected) {
  int cleared = 0;
  // Scanning downwards needs no second look at row y: what drops into it comes from the rows
  // above, already found not full.
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    bool full = true;
    for (int x = 0; x < FIELD_WIDTH && full; ++x) full = field.at(x, y) != CELL_EMPTY;
    if (!full) continue;
    ++cleared;
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      // Letters are gathered from top to bottom and left to right, before the rows above slide
      // over them, and are added to what the caller already has.
      if (is_special(field.at(x, y))) collected += special_letter(field.at(x, y));
    }
    for (int row = y; row > 0; --row) {
      for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, row, field.at(x, row - 1));
    }
    for (int x = 0; x < FIELD_WIDTH; ++x) field.set(x, 0, CELL_EMPTY);
  }
  return cleared;
}

}  // namespace client
