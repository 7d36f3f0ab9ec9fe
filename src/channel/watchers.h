// The members' line about how many watch their channel's game: sent when watchers come
// or go, at most once per WATCH_COUNT_INTERVAL seconds per channel. A change inside the
// interval waits, and the once-a-second timer sends the latest count when the interval
// is over (one line for any number of changes; none when the count came back to the
// one the members were last told). Those lines go a few channels per pass, so that
// many at once (watchers who all came in the same second) never make one long pass.
#pragma once

#include <ctime>

#include "channel/records.h"
#include "channel/server.h"

constexpr std::time_t WATCH_COUNT_INTERVAL = 10;
// Channels whose waiting line goes in one pass.
constexpr int WATCH_COUNT_CHANNELS_PER_PASS = 4;

// Watchers came or went: the line goes out now when the interval allows, else waits.
void note_watchers_changed(Channel& channel);
// The timer's part: queues the lines that waited and whose interval is over, and sends
// the first of them.
void tell_waiting_watcher_counts(Server& server);
// Each pass: the next queued lines, up to WATCH_COUNT_CHANNELS_PER_PASS channels.
void tell_queued_watcher_counts(Server& server);
// Whether lines are queued (the pass's wait is then none).
bool watcher_counts_queued(const Server& server);
