// Admission through the web port. At the accept: the descriptor budget and the
// pre-login cap of the peer's address (its HTTP-phase connections count), then the
// connection reads its request head under its own transport. A connection answered
// with a file or an error ends once the answer is out; one whose WebSocket opens at
// /play is admitted exactly like a connection of the game port, under the address the
// player is known by (the forwarded one behind a trusted proxy): the pre-login cap, the
// reverse lookup, the ban test, the channel, STATE_INIT. One opened at /watch passes
// the same pre-login cap and is then admitted as a watcher (login/watcher_entry).
#pragma once

#include "channel/server.h"

// The web listener's handler: accepts one connection.
void admit_web_connection(Server& server, Client& listener);
// Serves a ready socket of the web port that is in its HTTP phase; false when `fd` is
// no such socket (it then belongs to a client, served as any other).
bool serve_web_connection(Server& server, int fd);
// Ends the heads that took too long (408) and the answers that took too long to leave
// (inside a pass).
void expire_web_connections(Server& server);
// Closes the connections whose answer is written out (after the pass's writes, so the
// peer sees the end at once).
void finish_web_answers(Server& server);
