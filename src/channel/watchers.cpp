// The count line of each channel's watchers, kept in the channel record: the count last
// told, when, and whether a newer one waits.
#include "channel/watchers.h"

#include "core/clock.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

void tell_count(Channel& channel, std::int64_t now_ms) {
  channel.watchers_count_due = false;
  const int count = count_watchers(channel);
  if (count == channel.watchers_told) return;
  channel.watchers_told = count;
  channel.watchers_told_at_ms = now_ms;
  to_channel(channel, [&](const Client& hearer) {
    Tprintf(hearer.socket, TXT_WATCHING, ATTR_NOTICE, count);
  });
}

// Whole milliseconds, so that two lines are never less than the interval apart (whole
// seconds let a line 9.1 s after the last one through).
bool interval_over(const Channel& channel, std::int64_t now_ms) {
  return channel.watchers_told_at_ms == WATCHERS_NEVER_TOLD ||
         now_ms - channel.watchers_told_at_ms >= std::int64_t{WATCH_COUNT_INTERVAL} * 1000;
}

}  // namespace

void note_watchers_changed(Channel& channel) {
  const std::int64_t now = now_millis();
  if (interval_over(channel, now)) {
    tell_count(channel, now);
  } else {
    channel.watchers_count_due = true;
  }
}

void tell_waiting_watcher_counts(Server& server) {
  const std::int64_t now = now_millis();
  for (const auto& channel : server.world.channels()) {
    if (channel->watchers_count_due && !channel->watchers_count_queued &&
        interval_over(*channel, now)) {
      channel->watchers_count_queued = true;
      server.watcher_counts_queued.push_back(channel->name);
    }
  }
  tell_queued_watcher_counts(server);
}

void tell_queued_watcher_counts(Server& server) {
  std::deque<std::string>& queued = server.watcher_counts_queued;
  const std::int64_t now = now_millis();
  for (int told = 0; told < WATCH_COUNT_CHANNELS_PER_PASS && !queued.empty();) {
    // A channel that ended meanwhile is not found, or is a new one of the same name
    // with nothing due.
    Channel* channel = server.world.find_channel(queued.front());
    queued.pop_front();
    if (channel == nullptr || !channel->watchers_count_queued) continue;
    channel->watchers_count_queued = false;
    if (!channel->watchers_count_due) continue;
    tell_count(*channel, now);
    ++told;
  }
}

bool watcher_counts_queued(const Server& server) { return !server.watcher_counts_queued.empty(); }
