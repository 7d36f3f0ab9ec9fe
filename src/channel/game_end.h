// The end of a channel's game, one sequence for every way a game ends: a win, the
// chanop's stop, a departure or a /join that leaves at most one side playing. The
// side count decides when a departure ends it; the winner's messages are the caller's.
#pragma once

#include <functional>

#include "channel/records.h"

struct SideCount {
  int sides = 0;
  Client* candidate = nullptr;  // the member that opened the last side counted
};

// Sides still playing in the channel: members in STATE_CHANNEL with PLAY_ACTIVE other
// than `except`, each run of one non-empty team (ignoring case) counting once.
SideCount count_sides(const Channel& channel, const Client* except);

// What a member hears right after "endgame" (a winner's number, fields, announcement).
using AfterEndgame = std::function<void(Client& member)>;

// Stops the channel's game: every member other than `except` (one leaving) hears
// "endgame" and then what `after` sends it, its play state is cleared and its idle
// time restarts at the out-of-game limit; then every watcher hears "endgame" and what
// `after` sends it (so `after` sends to the record it is given, whose state it leaves).
void end_game(Channel& channel, const Client* except, const AfterEndgame& after = {});
