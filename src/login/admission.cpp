// Admission: one accept (retried a bounded number of times while it would block), the
// ban test, then the channel choice by priority and free places. Nothing is changed
// before the connection is known to stay, so a refusal leaves every list as it was.
#include "login/admission.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "config/ban_list.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "login/messages.h"
#include "net/listener.h"
#include "net/socket_table.h"

ConnectionGate connection_gate;

namespace {

// Number 1 is never used: the first default channel has no number.
constexpr int FIRST_CHANNEL_NUMBER = 2;

std::string numbered_name(int number) {
  char name[CHANNEL_NAME_MAX + 16];
  std::snprintf(name, sizeof name, NUMBERED_CHANNEL_NAME, DEFAULT_CHANNEL_NAME, number);
  return name;
}

}  // namespace

Channel* choose_channel() {
  Channel* best = nullptr;
  for (const auto& channel : channel_list) {
    if (best != nullptr && channel->priority <= best->priority) continue;
    if (count_players(*channel) < channel->maxplayers && channel->priority != 0) {
      best = channel.get();
    }
  }
  return best;
}

// The first name that no channel bears: the plain default name, else the default name
// with the lowest free number from 2 on. The indexes answer without a walk over the
// channels, which made a burst of logins cost the square of the channels.
std::string free_default_channel_name() {
  if (!channel_name_taken(DEFAULT_CHANNEL_NAME)) return DEFAULT_CHANNEL_NAME;
  return numbered_name(lowest_free_channel_number(DEFAULT_CHANNEL_NAME, FIRST_CHANNEL_NUMBER));
}

std::size_t prelogin_count(std::uint64_t address) {
  return connection_gate.resolver.pending_from(address) +
         static_cast<std::size_t>(count_logging_in_from(address));
}

namespace {

void refuse(int fd) {
  Tprintf(fd, MSG_SERVER_FULL);
  kill_socket(fd);
}

// The cap applies before the lookup, so a flood from one address costs no lookups.
bool over_prelogin_cap(std::uint64_t address) {
  const std::int32_t cap = server_settings.max_prelogin_per_address;
  return cap > 0 && prelogin_count(address) >= static_cast<std::size_t>(cap);
}

void log_prelogin_refusal(std::uint64_t address) {
  ConnectionGate& gate = connection_gate;
  ++gate.prelogin_refused;
  const std::int64_t now = now_millis();
  if (gate.prelogin_logged && now - gate.prelogin_logged_ms < PRELOGIN_LOG_INTERVAL_MS) return;
  log_msg(4, LOG_PRELOGIN_FULL, dotted_address(address).c_str(),
          static_cast<unsigned long long>(gate.prelogin_refused));
  gate.prelogin_logged = true;
  gate.prelogin_logged_ms = now;
  gate.prelogin_refused = 0;
}

// Out of budget: this connection (when accepted) and those queued behind it are
// refused, each taking a descriptor only for its refusal, and the listener rests.
void refuse_for_descriptors(const Client& listener, int first_fd) {
  DescriptorBudget& budget = connection_gate.descriptors;
  if (first_fd >= 0) {
    refuse(first_fd);
    budget.note_refused(listener.fd, true);
  }
  for (int i = 1; i < REFUSALS_PER_CALL && budget.refuse_one(listener.fd, MSG_SERVER_FULL); ++i) {
    budget.note_refused(listener.fd, false);
  }
}

void place_connection(const FinishedLookup& found) {
  auto client = std::make_unique<Client>();
  Channel* channel = choose_channel();
  client->fd = found.fd;
  client->address = found.address;
  client->port = found.port;
  client->host = found.host.substr(0, HOST_MAX);
  client->nick = "???";
  client->field = Field{};
  client->play_state = PLAY_NONE;
  client->idle_left = server_settings.timeout_outgame;
  client->login_left = server_settings.login_timeout > 0 ? server_settings.login_timeout : -1;
  client->level = 1;

  if (is_banned(client->address)) {
    Tprintf(found.fd, MSG_BANNED);
    kill_socket(found.fd);
    return;
  }
  if (channel == nullptr) {
    if (count_channels() >= server_settings.maxchannels) {
      log_msg(4, LOG_SERVER_FULL);
      refuse(found.fd);
      return;
    }
    channel = &create_channel(free_default_channel_name());
  }

  Client& placed = link_client(*channel, std::move(client));
  set_client_state(placed, STATE_INIT);
  placed.nick = "???";
  placed.field = Field{};
  log_msg(9, LOG_INCOMING, placed.host.c_str());
  watch_input(placed.fd, true);  // its lines, held since the accept, are served now
}

}  // namespace

void admit_connection(Client& listener) {
  std::uint64_t address = 0;
  int fd = -1;
  // The loop reports a connection that is still pending on a later pass.
  for (int attempt = 0; attempt < ACCEPT_TRIES; ++attempt) {
    fd = accept_connection(listener.fd, address);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  DescriptorBudget& budget = connection_gate.descriptors;
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      // The connection stays queued unless the spare takes it; either way the
      // listener rests, so a queue that cannot be taken never spins the loop.
      budget.note_refused(listener.fd, false);
      refuse_for_descriptors(listener, -1);
      return;
    }
    log_msg(4, LOG_ACCEPT_FAILED, "");
    return;
  }
  if (!budget.has_room()) {
    refuse_for_descriptors(listener, fd);
    return;
  }
  if (over_prelogin_cap(address)) {
    log_prelogin_refusal(address);
    refuse(fd);
    return;
  }
  watch_input(fd, false);  // its lines wait until it is admitted
  connection_gate.resolver.start(fd, listener.port, address);
  admit_resolved();
}

void admit_resolved() {
  for (const FinishedLookup& found : connection_gate.resolver.take_finished()) {
    if (socket_registered(found.fd)) place_connection(found);
  }
}
