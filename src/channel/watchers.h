// The members' line about how many watch their channel's game: sent when watchers come
// or go, at most once per WATCH_COUNT_INTERVAL seconds per channel. A change inside the
// interval waits, and the once-a-second timer sends the latest count when the interval
// is over (one line for any number of changes; none when the count came back to the
// one the members were last told).
#pragma once

#include <ctime>

#include "channel/records.h"

constexpr std::time_t WATCH_COUNT_INTERVAL = 10;

// Watchers came or went: the line goes out now when the interval allows, else waits.
void note_watchers_changed(Channel& channel);
// The timer's part: the lines that waited and whose interval is over.
void tell_waiting_watcher_counts(const ChannelList& channels);
