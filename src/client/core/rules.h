// The game's settings as the "newgame" message carries them, and the seven pieces
// with their four rotations. Pure data and parsing; the engine plays by them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// The pieces in the order of their digits in the block frequency string ('1'..'7').
enum PieceKind {
  PIECE_LINE,
  PIECE_SQUARE,
  PIECE_LEFT_L,
  PIECE_RIGHT_L,
  PIECE_LEFT_Z,
  PIECE_RIGHT_Z,
  PIECE_HALFCROSS,
  PIECE_KINDS
};

constexpr int ROTATIONS = 4;
constexpr int PIECE_SIZE = 4;

struct Cell {
  int x = 0;
  int y = 0;
};
using Shape = std::array<Cell, PIECE_SIZE>;

// The cells of a piece in one rotation (0 to 3, clockwise), within its box.
const Shape& piece_shape(PieceKind kind, int rotation);
// The side of the square box the piece turns in (4, 2 or 3).
int piece_box(PieceKind kind);
// The cell value a locked piece leaves in the field (1 to 5).
int piece_colour(PieceKind kind);
// A one-letter name for displays and documents.
char piece_name(PieceKind kind);

struct GameSettings {
  int stack_height = 0;  // the first number; the server always sends 0
  int starting_level = 1;
  int lines_per_level = 2;
  int level_increase = 1;
  int lines_per_special = 1;
  int special_added = 1;
  int special_capacity = 18;
  std::string block_frequencies;    // digits '1'..'7', one per share
  std::string special_frequencies;  // digits '1'..'9', one per share
  bool average_levels = true;
  bool classic_rules = true;
};

// Reads the arguments of "newgame" (the text after the word). Nothing on a malformed
// text; an empty frequency string or one with a foreign digit is malformed.
std::optional<GameSettings> parse_game_settings(std::string_view text);
// The same text as the server would send it (for tests and documents).
std::string game_settings_text(const GameSettings& settings);

// The fall interval of a piece at a level, in milliseconds.
int fall_interval_ms(int level);

}  // namespace client
