// Admission of new connections, in two steps. At the accept: the descriptor budget and
// the cap on connections of one address that have not logged in; the connection's
// input then waits (in the kernel) while its reverse lookup runs. When the lookup ends
// (or runs out of time): the ban test, the channel of highest priority with room (or a
// new default channel while maxchannels allows), STATE_INIT. A peer refused here is
// never in any list; the others wait in their channel, not yet players.
#pragma once

#include <cstdint>
#include <string>

#include "channel/server.h"
#include "net/descriptor_budget.h"
#include "net/resolver.h"

// Connections refused in one go while the descriptor budget is spent.
constexpr int REFUSALS_PER_CALL = 32;
// Refusals for too many connections of one address are logged at most this often.
constexpr std::int64_t PRELOGIN_LOG_INTERVAL_MS = 60 * 1000;


// The listener's handler: accepts one connection (several refusals while descriptors
// are short), then starts its lookup; lookups answered at once are admitted at once.
void admit_connection(Server& server, Client& listener);
// Admits every connection whose lookup has ended.
void admit_resolved(Server& server);
// Counts a connection refused for the pre-login cap; logged at most once a minute.
void note_prelogin_refusal(Server& server, std::uint64_t address);
// Connections of `address` not logged in yet: lookups running and STATE_INIT clients.
std::size_t prelogin_count(Server& server, std::uint64_t address);
// True when one more connection of `address` not logged in is more than
// max_prelogin_per_address allows (0: no cap); `plus` counts those of the address that
// prelogin_count does not know yet (web connections before their WebSocket opens).
bool over_prelogin_cap(Server& server, std::uint64_t address, std::size_t plus);
// The channel admission would place a new connection in, or null.
Channel* choose_channel(Server& server);
// The first of "lineblox", "lineblox2", "lineblox3", ... that no channel has.
std::string free_default_channel_name(Server& server);
