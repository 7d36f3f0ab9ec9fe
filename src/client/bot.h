// The bot's choices: where to put a piece (every rotation and column tried, the field
// after the drop scored by height, holes, bumpiness and lines) and what to do with the
// first special of the inventory.
#pragma once

#include <optional>

#include "engine.h"
#include "field.h"
#include "session.h"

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

}  // namespace client
