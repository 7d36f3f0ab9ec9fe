// The only way a client ends: disconnect ends the connection for the peer (after what
// is queued for it), tells the channel, ends a game that is left with at most one side
// playing and marks the record gone; the record leaves its channel's list, an emptied
// channel is freed and the socket closed at the end of the pass, so a walk may go on
// over a client it just disconnected.
#pragma once

#include "channel/records.h"

// Safe to call twice: a client already gone is left alone.
void disconnect(Client& client, EndReason reason);
