// Watchers: a connection of the web port opened at /watch?channel=NAME follows that
// channel's game without taking part. It has no number, no place and no nickname, is
// no member (so in no count, listing, side or winlist) and is never timed out for
// silence. On arrival it learns what a newcomer to the channel learns (its players and
// teams, the game in progress with every field, the levels reported so far); from then
// on the channel writers that send to watchers bring it every channel-wide message.
// Anything it sends is dropped, within its log budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/server.h"

// Admits a watcher of the channel named `channel_name` (matched as /join matches a name:
// cut to 15 characters, letter case ignored) on `socket`, whose peer is known by
// `address`. The ban list, then the channel, then the limits (max_watchers_per_channel,
// then max_watchers); a refusal ends the socket with its reason (EndReason), counted
// among the refusals where the metrics have a reason for it. The watcher, or null.
Client* admit_watcher(Server& server, Socket socket, std::uint64_t address,
                      const std::optional<std::string>& channel_name);

// A line from a watcher: dropped, with a log entry within the watcher's budget.
Outcome handle_watcher_line(Server& server, Client& watcher, std::string& line);
