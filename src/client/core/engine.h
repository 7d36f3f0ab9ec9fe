// The game of one player, deterministic under its seed: pieces drawn by the block
// frequencies, moves and rotation with wall kicks, gravity by level, line clears,
// specials in the field and the inventory, and the effects of specials received. It
// knows no protocol: the session reads its events and turns them into messages.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client/core/field.h"
#include "client/core/random.h"
#include "client/core/rules.h"

namespace client {

struct Piece {
  PieceKind kind = PIECE_LINE;
  int rotation = 0;
  int x = 0;  // the box's left column
  int y = 0;  // the box's top row
};

enum class EngineEvent {
  FIELD_CHANGED,  // the field differs from what the last events reported
  LEVEL_CHANGED,
  LOST,           // a new piece could not enter the field
};

class Engine {
 public:
  Engine(const GameSettings& settings, std::uint64_t seed);

  // Puts the first piece in; false when it cannot enter (the game is lost at once).
  bool start();

  bool move(int dx);
  bool rotate(int direction);  // +1 clockwise, -1 the other way
  // One row down; a piece that cannot go down locks. True when it moved.
  bool soft_drop();
  void hard_drop();
  // Lets `ms` milliseconds of gravity pass.
  void advance(int ms);
  // The level that sets the fall speed (the own level, or the average of all players).
  void set_speed_level(int level) { speed_level_ = level; }

  // The specials received from others (or from oneself).
  void receive_special(char letter, const Field& sender);
  void receive_lines(int count);
  // Takes the first special of the inventory; '\0' when it is empty.
  char use_special();
  // Takes the field over as it is (the other side of a field switch).
  void replace_field(const Field& field);

  std::vector<EngineEvent> take_events();
  // The number of lines each lock since the last call cleared at once (locks that
  // cleared none are left out).
  std::vector<int> take_clears();

  const Field& field() const { return field_; }
  bool has_piece() const { return has_piece_; }
  const Piece& piece() const { return piece_; }
  PieceKind next_piece() const { return next_; }
  const std::deque<char>& inventory() const { return inventory_; }
  int level() const { return level_; }
  int lines() const { return lines_; }
  bool lost() const { return lost_; }
  const GameSettings& settings() const { return settings_; }

  // True when `piece` fits the field at its place.
  bool fits(const Piece& piece) const;

 private:
  PieceKind draw_piece();
  bool spawn();
  void lock();
  void add_specials(int count);
  void after_field_change();

  GameSettings settings_;
  Rng rng_;
  Field field_;
  Piece piece_;
  bool has_piece_ = false;
  PieceKind next_ = PIECE_LINE;
  std::deque<char> inventory_;
  int level_ = 1;
  int speed_level_ = 1;
  int lines_ = 0;
  int lines_toward_special_ = 0;
  int last_clear_ = 0;
  int gravity_ms_ = 0;
  bool lost_ = false;
  std::vector<EngineEvent> events_;
  std::vector<int> clears_;
};

// The piece placed in the spawn position of its kind.
Piece spawn_position(PieceKind kind);

}  // namespace client
