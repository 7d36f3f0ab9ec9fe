// The engine's rules; docs/protocol.md states them for other clients' authors.
// Wall kicks: a rotation that does not fit is tried again one and two columns to either
// side, one row up, and last one row down (a long piece turning at the top edge), in a
// fixed order, and refused when no place fits.
#include "client/core/engine.h"

#include <algorithm>
#include <array>

#include "client/core/specials.h"

namespace client {

namespace {

// Rows grow downwards, so -1 in the second number is up. The unshifted place comes first, so a
// kick is used only when the plain turn does not fit.
constexpr std::array<Cell, 9> KICKS = {{{0, 0}, {-1, 0}, {1, 0}, {-2, 0}, {2, 0}, {0, -1},
                                        {-1, -1}, {1, -1}, {0, 1}}};
// A piece pushed up by an added line or a changed field may rise this far.
constexpr int MAX_PUSH_UP = 4;

}  // namespace

// Centres the box and lifts it by its empty top rows: if the highest cell lies in box row 1, y
// becomes -1 and that cell enters in field row 0.
Piece spawn_position(PieceKind kind) {
  Piece piece;
  piece.kind = kind;
  piece.x = (FIELD_WIDTH - piece_box(kind)) / 2;
  int top = PIECE_SIZE;
  for (const Cell& c : piece_shape(kind, 0)) top = c.y < top ? c.y : top;
  piece.y = -top;
  return piece;
}

Engine::Engine(const GameSettings& settings, std::uint64_t seed)
    : settings_(settings), rng_(seed) {
  // lock divides by lines_per_level and subtracts lines_per_special in a loop, so 0 would mean a
  // division by zero in the one and an endless loop in the other.
  if (settings_.lines_per_level < 1) settings_.lines_per_level = 1;
  if (settings_.lines_per_special < 1) settings_.lines_per_special = 1;
  if (settings_.special_capacity < 0) settings_.special_capacity = 0;
  level_ = settings_.starting_level;
  speed_level_ = level_;
  next_ = draw_piece();
}

// Each character is a piece number counted from '1', and its share of the string is its chance:
// with "1123" the first kind comes half the time. The digits must lie between 1 and PIECE_KINDS.
PieceKind Engine::draw_piece() {
  const std::string& shares = settings_.block_frequencies;
  if (shares.empty()) return static_cast<PieceKind>(rng_.below(PIECE_KINDS));
  const char digit = shares[static_cast<std::size_t>(rng_.below(static_cast<int>(shares.size())))];
  return static_cast<PieceKind>(digit - '1');
}

bool Engine::start() {
  events_.push_back(EngineEvent::LEVEL_CHANGED);
  return spawn();
}

bool Engine::fits(const Piece& piece) const {
  for (const Cell& c : piece_shape(piece.kind, piece.rotation)) {
    const int x = piece.x + c.x;
    const int y = piece.y + c.y;
    if (!Field::inside(x, y) || field_.at(x, y) != CELL_EMPTY) return false;
  }
  return true;
}

// The following piece is drawn even when this one cannot enter, so the random sequence advances by
// one draw either way. Clearing gravity_ms_ gives the new piece a full interval before its first
// fall.
bool Engine::spawn() {
  Piece piece = spawn_position(next_);
  next_ = draw_piece();
  gravity_ms_ = 0;
  if (!fits(piece)) {
    has_piece_ = false;
    lost_ = true;
    events_.push_back(EngineEvent::LOST);
    return false;
  }
  piece_ = piece;
  has_piece_ = true;
  return true;
}

bool Engine::move(int dx) {
  if (!has_piece_) return false;
  Piece moved = piece_;
  moved.x += dx;
  if (!fits(moved)) return false;
  piece_ = moved;
  return true;
}

bool Engine::rotate(int direction) {
  if (!has_piece_) return false;
  Piece turned = piece_;
  // Three steps forward equal one step back among four rotations and avoid a negative remainder:
  // from 0, (0 + 3) % 4 gives 3.
  turned.rotation = (piece_.rotation + (direction >= 0 ? 1 : 3)) % ROTATIONS;
  for (const Cell& kick : KICKS) {
    Piece tried = turned;
    tried.x += kick.x;
    tried.y += kick.y;
    if (fits(tried)) {
      piece_ = tried;
      return true;
    }
  }
  return false;
}

// After a false the piece may already be the next one, because lock spawns it at once.
bool Engine::soft_drop() {
  if (!has_piece_) return false;
  Piece lower = piece_;
  ++lower.y;
  if (fits(lower)) {
    piece_ = lower;
    gravity_ms_ = 0;
    return true;
  }
  lock();
  return false;
}

void Engine::hard_drop() {
  if (!has_piece_) return;
  // The false that comes with the lock ends the loop, so the newly spawned piece is not dropped
  // too.
  while (soft_drop()) {
  }
}

// Time left over is kept for the next call: 250 ms waiting plus 900 at an interval of 400 give two
// falls and leave 350. The interval is read once, so a level reached by a lock in this call counts
// from the next one.
void Engine::advance(int ms) {
  if (!has_piece_ || lost_) return;
  gravity_ms_ += ms;
  const int interval = fall_interval_ms(settings_.average_levels ? speed_level_ : level_);
  while (has_piece_ && gravity_ms_ >= interval) {
    gravity_ms_ -= interval;
    Piece lower = piece_;
    ++lower.y;
    if (fits(lower)) {
      piece_ = lower;
    } else {
      lock();
    }
  }
}

// The order matters: the piece is written in, full lines are cleared, and only then are new
// specials placed, so they land on blocks that remain. The spawn comes last because it must test
// the finished field.
void Engine::lock() {
  for (const Cell& c : piece_shape(piece_.kind, piece_.rotation)) {
    field_.set(piece_.x + c.x, piece_.y + c.y,
               static_cast<std::uint8_t>(piece_colour(piece_.kind)));
  }
  has_piece_ = false;
  std::string collected;
  last_clear_ = clear_full_lines(field_, collected);
  for (char letter : collected) {
    // Letters beyond the capacity are lost; those collected first are kept.
    if (static_cast<int>(inventory_.size()) < settings_.special_capacity)
      inventory_.push_back(letter);
  }
  if (last_clear_ > 0) {
    clears_.push_back(last_clear_);
    lines_ += last_clear_;
    // Worked out from the total rather than added up: starting at 1 with 2 lines per level and an
    // increase of 1, 5 lines give 1 + 2 * 1 = 3.
    const int level = settings_.starting_level +
                      (lines_ / settings_.lines_per_level) * settings_.level_increase;
    if (level != level_) {
      level_ = level;
      // With averaged levels the speed is left to set_speed_level, and the own level must not
      // overwrite it.
      if (!settings_.average_levels) speed_level_ = level_;
      events_.push_back(EngineEvent::LEVEL_CHANGED);
    }
    lines_toward_special_ += last_clear_;
    // The remainder carries over: 1 line pending plus 4 cleared, at 2 per special, gives two
    // rounds and leaves 1.
    while (lines_toward_special_ >= settings_.lines_per_special) {
      lines_toward_special_ -= settings_.lines_per_special;
      add_specials(settings_.special_added);
    }
  }
  // Queued before the spawn, so a reader learns of the final field before a possible LOST.
  events_.push_back(EngineEvent::FIELD_CHANGED);
  spawn();
}

void Engine::add_specials(int count) {
  const std::string& shares = settings_.special_frequencies;
  if (shares.empty()) return;
  for (int i = 0; i < count; ++i) {
    // Collected anew for every special, so one just placed is not overwritten by the next. When no
    // plain block is left, the remaining specials are dropped.
    std::vector<Cell> plain;
    for (int y = 0; y < FIELD_HEIGHT; ++y) {
      for (int x = 0; x < FIELD_WIDTH; ++x) {
        const std::uint8_t cell = field_.at(x, y);
        if (cell != CELL_EMPTY && !is_special(cell)) plain.push_back({x, y});
      }
    }
    if (plain.empty()) return;
    const Cell at = plain[static_cast<std::size_t>(rng_.below(static_cast<int>(plain.size())))];
    const char digit =
        shares[static_cast<std::size_t>(rng_.below(static_cast<int>(shares.size())))];
    field_.set(at.x, at.y, special_cell(SPECIAL_LETTERS[static_cast<std::size_t>(digit - '1')]));
  }
}

void Engine::after_field_change() {
  events_.push_back(EngineEvent::FIELD_CHANGED);
  if (!has_piece_ || fits(piece_)) return;
  // The smallest lift that fits wins, so the piece stays as low as it can.
  for (int up = 1; up <= MAX_PUSH_UP; ++up) {
    Piece raised = piece_;
    raised.y -= up;
    if (fits(raised)) {
      piece_ = raised;
      return;
    }
  }
  // No room left for the falling piece: it is given up, and whether the next one can
  // enter decides whether the game goes on.
  has_piece_ = false;
  spawn();
}

void Engine::receive_special(char letter, const Field& sender) {
  if (lost_) return;
  if (apply_special(field_, letter, sender, rng_)) after_field_change();
}

void Engine::receive_lines(int count) {
  if (lost_ || count <= 0) return;
  // Past a field's height every row is an added one, whatever the count asks.
  for (int i = 0; i < std::min(count, FIELD_HEIGHT); ++i) add_line(field_, rng_);
  // Called once after all the lines, so the piece is lifted for their sum and a single
  // FIELD_CHANGED is queued.
  after_field_change();
}

char Engine::use_special() {
  if (inventory_.empty()) return '\0';
  const char letter = inventory_.front();
  inventory_.pop_front();
  return letter;
}

void Engine::replace_field(const Field& field) {
  if (lost_) return;
  field_ = field;
  after_field_change();
}

// Swapping empties the queue, so each clear is handed out once.
std::vector<int> Engine::take_clears() {
  std::vector<int> clears;
  clears.swap(clears_);
  return clears;
}

std::vector<EngineEvent> Engine::take_events() {
  std::vector<EngineEvent> events;
  events.swap(events_);
  return events;
}

}  // namespace client
