// The only way a client ends: disconnect ends the connection for the peer (after what
// is queued for it), tells the channel, ends a game that is left with at most one side
// playing and marks the record gone; the record leaves its channel's list, an emptied
// channel is freed and the socket closed at the end of the pass, so a walk may go on
// over a client it just disconnected.
#pragma once

#include "channel/records.h"

struct SideCount {
  int sides = 0;
  Client* candidate = nullptr;  // the member that opened the last side counted
};

// Sides still playing in the channel: members in STATE_CHANNEL with PLAY_ACTIVE other
// than `except`, each run of one non-empty team (ignoring case) counting once.
SideCount count_sides(const Channel& channel, const Client* except);

// Ends the channel's game without a winner: "endgame" to every member in
// STATE_CHANNEL other than `except`, their play state cleared, the game stopped.
void end_game_without_winner(Channel& channel, const Client* except);

// Safe to call twice: a client already gone is left alone.
void disconnect(Client& client, EndReason reason);
