// The one-second timer. Every client is counted down exactly once per tick, also when
// a time-out removes a client or deletes its channel during the walk: a client that
// goes stays in its channel's list until the end of the pass, and the walk over the
// channels holds the next one before a channel can leave the list.
#include "channel/timers.h"

#include <algorithm>
#include <climits>

#include "channel/departure.h"
#include "channel/server.h"
#include "channel/watchers.h"
#include "core/log.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_TIMED_OUT[] = "#%s-%s: Timed out!\n";

// A step never queues more lines than this per member, whatever the setting says:
// no client needs more, and a huge setting must not flood the output queues.
constexpr int SD_LINES_PER_STEP_MAX = 1000;

bool can_time_out(const Client& client) {
  const ClientState state = client.state();
  return state == STATE_INIT || state == STATE_TEAM || state == STATE_CHANNEL;
}

// Counts the client down; true when its time has just run out. The login time runs
// from admission and no line resets it, so a connection cannot stay unlogged by
// sending queries.
// A player of a paused game cannot send anything that counts (the game holds its
// field and its levels), so its idle count stands still until the game resumes; the
// members who are not playing count down as always.
bool held_by_pause(const Client& client) {
  return client.play_state == PLAY_ACTIVE && client.channel() != nullptr &&
         client.channel()->game_state == GAME_PAUSED;
}

bool count_down(Client& client) {
  bool expired = false;
  if (client.idle_left >= 0 && !held_by_pause(client)) {  // negative time-outs never expire
    if (client.idle_left > 0) --client.idle_left;
    expired = client.idle_left == 0 && can_time_out(client);
  }
  if (client.logging_in() && client.login_left > 0 && --client.login_left == 0) {
    expired = true;
  }
  return expired;
}

void time_out(Client& client) {
  ++client.channel()->world->counters.idle_timeouts;
  log_msg(4, LOG_TIMED_OUT, client.channel()->name.c_str(), client.nick.c_str());
  Tprintf(client.socket, TXT_TIMED_OUT, ATTR_HIGHLIGHT);
  disconnect(client, EndReason::TimedOut);
}

void run_idle_timeouts(const ChannelList& channels) {
  for (auto channel_it = channels.begin(); channel_it != channels.end();) {
    // A time-out may take this channel out of the list (it is freed after the pass).
    Channel& channel = **channel_it++;
    for (const auto& member : channel.members()) {
      if (count_down(*member)) time_out(*member);
    }
  }
}

void sudden_death_step(Channel& channel) {
  const int lines = std::min(channel.settings.sd_lines_per_add, SD_LINES_PER_STEP_MAX);
  to_channel(channel, [&](const Client& member) {
    if (channel.sd_phase == SD_WAITING) {
      Tprintf(member.socket, MSG_GMSG, channel.settings.sd_message.c_str());
    } else {
      for (int i = 0; i < lines; ++i) Tprintf(member.socket, MSG_SUDDEN_DEATH_LINE);
    }
  });
  channel.sd_countdown = channel.settings.sd_secs_between_lines;
  channel.sd_phase = SD_ADDING;
}

void run_sudden_death(const ChannelList& channels) {
  for (const auto& channel : channels) {
    if (channel->game_state != GAME_RUNNING || channel->sd_phase == SD_OFF) continue;
    const int before = channel->sd_countdown;
    if (before > INT_MIN) channel->sd_countdown = before - 1;
    if (before > 1) continue;
    sudden_death_step(*channel);
  }
}

}  // namespace

void run_timers(Server& server) {
  run_idle_timeouts(server.world.channels());
  run_sudden_death(server.world.channels());
  tell_waiting_watcher_counts(server);
}
