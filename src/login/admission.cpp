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
#include "net/listener.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_ACCEPT_FAILED[] = "Failed TELNET incoming connection from %s";
constexpr char LOG_SERVER_FULL[] = "Server FULL - Denying\n";
constexpr char LOG_PRELOGIN_FULL[] =
    "%s: Too many connections not logged in - Denying (%llu refused)\n";
constexpr char LOG_INCOMING[] = "Incoming Telnet connection: %s\n";

// The channels made for newcomers when every channel is full: the name, then the
// name followed by a number.
constexpr char DEFAULT_CHANNEL_NAME[] = "lineblox";
constexpr char NUMBERED_CHANNEL_NAME[] = "%s%d";

// Number 1 is never used: the first default channel has no number.
constexpr int FIRST_CHANNEL_NUMBER = 2;

std::string numbered_name(int number) {
  char name[CHANNEL_NAME_MAX + 16];
  std::snprintf(name, sizeof name, NUMBERED_CHANNEL_NAME, DEFAULT_CHANNEL_NAME, number);
  return name;
}

}  // namespace

Channel* choose_channel(Server& server) {
  Channel* best = nullptr;
  for (const auto& channel : server.world.channels()) {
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
std::string free_default_channel_name(Server& server) {
  if (!server.world.channel_name_taken(DEFAULT_CHANNEL_NAME)) return DEFAULT_CHANNEL_NAME;
  return numbered_name(
      server.world.lowest_free_channel_number(DEFAULT_CHANNEL_NAME, FIRST_CHANNEL_NUMBER));
}

std::size_t prelogin_count(Server& server, std::uint64_t address) {
  return server.gate.resolver.pending_from(address) +
         static_cast<std::size_t>(server.world.count_logging_in_from(address));
}

namespace {

// The socket ends with this call: closed once the refusal is written.
void refuse(Socket socket) { Tprintf(socket, MSG_SERVER_FULL); }

}  // namespace

bool over_prelogin_cap(Server& server, std::uint64_t address, std::size_t plus) {
  const std::int32_t cap = server.settings.max_prelogin_per_address;
  return cap > 0 && prelogin_count(server, address) + plus >= static_cast<std::size_t>(cap);
}

void note_prelogin_refusal(Server& server, std::uint64_t address) {
  server.counters.refuse(Refusal::NOT_LOGGED_IN);
  ConnectionGate& gate = server.gate;
  ++gate.prelogin_refused;
  const std::int64_t now = now_millis();
  if (gate.prelogin_logged && now - gate.prelogin_logged_ms < PRELOGIN_LOG_INTERVAL_MS) return;
  log_msg(4, LOG_PRELOGIN_FULL, dotted_address(address).c_str(),
          static_cast<unsigned long long>(gate.prelogin_refused));
  gate.prelogin_logged = true;
  gate.prelogin_logged_ms = now;
  gate.prelogin_refused = 0;
}

namespace {

// Out of budget: this connection (when accepted) and those queued behind it are
// refused, each taking a descriptor only for its refusal, and the listener rests.
void refuse_for_descriptors(Server& server, const Client& listener, Socket first) {
  DescriptorBudget& budget = server.gate.descriptors;
  const int listen_fd = listener.socket.fd();
  if (first) {
    refuse(std::move(first));
    budget.note_refused(listen_fd, true);
  }
  for (int i = 1; i < REFUSALS_PER_CALL && budget.refuse_one(listen_fd, MSG_SERVER_FULL); ++i) {
    budget.note_refused(listen_fd, false);
  }
}

void place_connection(Server& server, FinishedLookup& found) {
  auto client = std::make_unique<Client>();
  Channel* channel = choose_channel(server);
  client->socket = std::move(found.socket);
  client->address = found.address;
  client->port = found.port;
  client->host = found.host.substr(0, HOST_MAX);
  client->nick = "???";
  client->field = Field{};
  client->play_state = PLAY_NONE;
  client->idle_left = server.settings.timeout_outgame;
  client->login_left = server.settings.login_timeout > 0 ? server.settings.login_timeout : -1;
  client->level = 1;

  if (is_banned(client->address)) {
    server.counters.refuse(Refusal::BANNED);
    Tprintf(client->socket, MSG_BANNED);
    return;  // the record and its socket end here, the text written first
  }
  if (channel == nullptr) {
    if (server.world.count_channels() >= server.settings.maxchannels) {
      log_msg(4, LOG_SERVER_FULL);
      server.counters.refuse(Refusal::NO_CHANNEL);
      refuse(std::move(client->socket));
      return;
    }
    channel = &server.world.create_channel(free_default_channel_name(server));
  }

  Client& placed = link_client(*channel, std::move(client));  // a new record: STATE_INIT
  log_msg(9, LOG_INCOMING, placed.host.c_str());
  // Its lines, held since the accept, are served now.
  server.sockets.watch_input(placed.socket.fd(), true);
}

}  // namespace

void admit_connection(Server& server, Client& listener) {
  std::uint64_t address = 0;
  const int listen_fd = listener.socket.fd();
  Socket socket = accept_retrying(server.sockets, listen_fd, address);
  DescriptorBudget& budget = server.gate.descriptors;
  if (!socket) {
    if (errno == EMFILE || errno == ENFILE) {
      // The connection stays queued unless the spare takes it; either way the
      // listener rests, so a queue that cannot be taken never spins the loop.
      budget.note_refused(listen_fd, false);
      refuse_for_descriptors(server, listener, Socket());
      return;
    }
    log_msg(4, LOG_ACCEPT_FAILED, "");
    return;
  }
  if (!budget.has_room()) {
    refuse_for_descriptors(server, listener, std::move(socket));
    return;
  }
  // Before the lookup, so a flood from one address costs no lookups.
  // Its web requests still being read count as well, as they do on the web port.
  if (over_prelogin_cap(server, address, server.web.connections.counted_from(address))) {
    note_prelogin_refusal(server, address);
    refuse(std::move(socket));
    return;
  }
  server.sockets.watch_input(socket.fd(), false);  // its lines wait until it is admitted
  server.gate.resolver.start(std::move(socket), listener.port, address);
  admit_resolved(server);
}

void admit_resolved(Server& server) {
  // The resolver owned each socket while its lookup ran, so none was closed meanwhile.
  for (FinishedLookup& found : server.gate.resolver.take_finished()) {
    place_connection(server, found);
  }
}
