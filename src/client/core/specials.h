// The effects of the nine specials, and of added lines, on one field. Each takes the
// random source it needs, so the engine's course stays fixed by its seed.
#pragma once

#include "client/core/field.h"
#include "client/core/random.h"

namespace client {

constexpr int RANDOM_CLEAR_CELLS = 10;
// Quake: each row moves by up to this many columns either way, wrapping around.
constexpr int QUAKE_MAX_SHIFT = 2;
// Blockbomb: thrown blocks land on empty cells in the rows from here down (never on the
// top rows, where they would end the game at once).
constexpr int BOMB_LANDING_TOP_ROW = 6;

// Pushes every row up by one and fills the bottom row with blocks but one gap.
void add_line(Field& field, Rng& rng);
// Applies the special of `letter` to `field`; `sender` is the field of the player who
// used it (switchfield takes it over). Returns false for a letter that is no special.
bool apply_special(Field& field, char letter, const Field& sender, Rng& rng);

// Removes full rows, moving the rows above down; returns how many were removed and
// appends the specials they held (top to bottom, left to right) to `collected`.
int clear_full_lines(Field& field, std::string& collected);

}  // namespace client
