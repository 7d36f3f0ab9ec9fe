// The bot's choices: where to put a piece (every rotation and column tried, the field
// after the drop scored by height, holes, bumpiness and lines), what to do with the
// first special of the inventory, and when to act and to start a game. Time comes from
// the caller, like the session's.
#pragma once

#include <cstdint>
#include <optional>

#include "client/core/engine.h"
#include "client/core/field.h"
#include "client/core/session.h"

namespace client {

struct Placement {
  int rotation = 0;
  int x = 0;
  double score = 0;
};

// The score of a field after a drop that cleared `lines` lines; higher is better.
double field_score(const Field& field, int lines);
// The best place for the engine's falling piece; nothing when no place fits.
std::optional<Placement> choose_placement(const Engine& engine);
// Turns and moves the piece towards the placement and drops it.
void play_placement(Session& session, const Engine& engine, const Placement& placement);

// The height of the highest block (0 for an empty field).
int stack_height(const Field& field);

// What the bot does with the first special: the player to use it on, or 0 to drop it.
int special_target(const Session& session, char letter);

// The bot's rhythm: one special and one piece per think interval; as channel operator it
// starts a game once at least `min_players` are there and none has come or gone for a
// moment.
class BotPlayer {
 public:
  static constexpr std::int64_t START_WAIT_MS = 300;
  static constexpr std::int64_t START_RETRY_MS = 3000;

  BotPlayer(int think_ms, int min_players);
  // Acts when its time has come; what it did is in the session's output.
  void step(Session& session, std::int64_t now_ms);
  // The time of the next action.
  std::int64_t next_step() const { return next_act_; }

 private:
  std::int64_t think_ms_;
  int min_players_;
  std::int64_t next_act_ = -1;
  int seen_count_ = -1;
  std::int64_t count_changed_at_ = 0;
  std::int64_t start_sent_at_ = -START_RETRY_MS;
};

}  // namespace client
