// Piece geometry (rotations are quarter turns of each piece in its box, the way most
// falling-block games turn them), the newgame settings text, and the speed table.
#include "client/core/rules.h"

#include <charconv>
#include <vector>

namespace client {

namespace {

// Keeps the piece tables, converts the settings text in both directions and computes the fall
// speed. The four rotations of each piece are worked out once, when the program's static data is
// initialised, and piece_shape then only looks them up. Settings are read field by field from a
// view that shrinks with each successful read, so the order of the reads is the wire format;
// game_settings_text writes the same order back.
constexpr int MAX_LEVEL_FOR_SPEED = 100;
constexpr int SLOWEST_FALL_MS = 1000;
constexpr int FALL_MS_PER_LEVEL = 10;
constexpr int FASTEST_FALL_MS = 50;

// Cells are {x, y} in the piece's box, with y growing downwards. The rows here, BOXES, COLOURS and
// PIECE_NAMES share one index, the PieceKind value, and must be reordered together.
constexpr std::array<Shape, PIECE_KINDS> SPAWN_SHAPES = {{
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}},  // line
    {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},  // square
    {{{0, 0}, {0, 1}, {1, 1}, {2, 1}}},  // left L
    {{{2, 0}, {0, 1}, {1, 1}, {2, 1}}},  // right L
    {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}},  // left Z
    {{{1, 0}, {2, 0}, {0, 1}, {1, 1}}},  // right Z
    {{{1, 0}, {0, 1}, {1, 1}, {2, 1}}},  // half cross
}};
constexpr std::array<int, PIECE_KINDS> BOXES = {4, 2, 3, 3, 3, 3, 3};
constexpr std::array<int, PIECE_KINDS> COLOURS = {1, 2, 3, 4, 5, 1, 2};
constexpr std::string_view PIECE_NAMES = "IOJLZST";

using ShapeTable = std::array<std::array<Shape, ROTATIONS>, PIECE_KINDS>;

ShapeTable build_shapes() {
  ShapeTable table{};
  for (int kind = 0; kind < PIECE_KINDS; ++kind) {
    const int box = BOXES[static_cast<std::size_t>(kind)];
    Shape shape = SPAWN_SHAPES[static_cast<std::size_t>(kind)];
    for (int rotation = 0; rotation < ROTATIONS; ++rotation) {
      table[static_cast<std::size_t>(kind)][static_cast<std::size_t>(rotation)] = shape;
      // The shape is stored before it is turned, so rotation 0 is the spawn shape. For the line
      // (box 4), {0, 1} becomes {4 - 1 - 1, 0} = {2, 0}, and the whole row y = 1 becomes the
      // column x = 2.
      for (Cell& cell : shape) cell = Cell{box - 1 - cell.y, cell.x};  // clockwise
    }
  }
  return table;
}

const ShapeTable SHAPES = build_shapes();

// Reads a decimal integer and the blanks after it; false when there is none.
bool read_int(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  // from_chars takes a minus sign but neither a plus sign nor leading blanks, so each read depends
  // on the one before it having skipped the blanks.
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
  if (!text.empty() && text.front() != ' ') return false;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

bool read_word(std::string_view& text, std::string& word) {
  const auto end = text.find(' ');
  word = std::string(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return !word.empty();
}

bool digits_within(const std::string& text, char last) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '1' || c > last) return false;
  }
  return true;
}

}  // namespace

const Shape& piece_shape(PieceKind kind, int rotation) {
  // The mask wraps any turn count into 0 to 3, negative ones too: 4 gives 0 and -1 gives 3.
  return SHAPES[static_cast<std::size_t>(kind)][static_cast<std::size_t>(rotation & 3)];
}
int piece_box(PieceKind kind) { return BOXES[static_cast<std::size_t>(kind)]; }
int piece_colour(PieceKind kind) { return COLOURS[static_cast<std::size_t>(kind)]; }
char piece_name(PieceKind kind) { return PIECE_NAMES[static_cast<std::size_t>(kind)]; }

std::optional<GameSettings> parse_game_settings(std::string_view text) {
  GameSettings s;
  int average = 0;
  int classic = 0;
  if (!read_int(text, s.stack_height) || !read_int(text, s.starting_level) ||
      !read_int(text, s.lines_per_level) || !read_int(text, s.level_increase) ||
      !read_int(text, s.lines_per_special) || !read_int(text, s.special_added) ||
      !read_int(text, s.special_capacity) || !read_word(text, s.block_frequencies) ||
      !read_word(text, s.special_frequencies) || !read_int(text, average) ||
      !read_int(text, classic)) {
    return std::nullopt;
  }
  // Each character of these words must be a digit from 1 to the highest index, so a 0 or a letter
  // rejects the settings as a whole. Text left over after the last number is ignored.
  if (!digits_within(s.block_frequencies, '0' + PIECE_KINDS) ||
      !digits_within(s.special_frequencies, '0' + static_cast<int>(9))) {
    return std::nullopt;
  }
  // Any number other than 0 switches the rule on, but game_settings_text writes it back as 1.
  s.average_levels = average != 0;
  s.classic_rules = classic != 0;
  return s;
}

std::string game_settings_text(const GameSettings& s) {
  std::string text;
  for (int n : {s.stack_height, s.starting_level, s.lines_per_level, s.level_increase,
                s.lines_per_special, s.special_added, s.special_capacity}) {
    text += std::to_string(n) + " ";
  }
  text += s.block_frequencies + " " + s.special_frequencies + " ";
  text += std::string(s.average_levels ? "1" : "0") + " " + (s.classic_rules ? "1" : "0");
  return text;
}

int fall_interval_ms(int level) {
  if (level < 1) level = 1;
  if (level > MAX_LEVEL_FOR_SPEED) level = MAX_LEVEL_FOR_SPEED;
  // Level 1 gives 1000 ms and level 50 gives 510. Level 96 reaches 50 ms, and from there on the
  // lower limit holds: level 100 would come to 10.
  const int ms = SLOWEST_FALL_MS - FALL_MS_PER_LEVEL * (level - 1);
  return ms < FASTEST_FALL_MS ? FASTEST_FALL_MS : ms;
}

}  // namespace client
