// Reads the records without changing them.
#include "channel/metrics_snapshot.h"

#include "channel/server.h"

namespace {

ConnectionKind kind_of(const Client& client) {
  switch (client.state()) {
    case STATE_TEAM:
      return ConnectionKind::TEAM;
    case STATE_WATCHING:
      return ConnectionKind::WATCHING;
    case STATE_CHANNEL:
      return ConnectionKind::CHANNEL;
    case STATE_INIT:
    case STATE_LISTENER:
    case STATE_GONE:
      break;
  }
  return ConnectionKind::INIT;
}

}  // namespace

MetricsSnapshot snapshot_metrics(const Server& server) {
  MetricsSnapshot s;
  s.counters = server.counters;
  // The connection gate counts its own: refusals for descriptors, lookups out of time.
  s.counters.refused[static_cast<std::size_t>(Refusal::DESCRIPTORS)] +=
      server.gate.descriptors.refused_total();
  s.counters.lookups_timed_out += server.gate.resolver.timed_out();
  // The socket table counts the bytes.
  s.counters.bytes_received = server.sockets.bytes_read();
  s.counters.bytes_sent = server.sockets.bytes_written();
  s.channels = server.world.count_channels();
  s.watchers = server.world.count_watchers();
  for (const auto& channel : server.world.channels()) {
    s.players += count_players(*channel);
    if (channel->game_state == GAME_RUNNING) ++s.games_running;
    if (channel->game_state == GAME_PAUSED) ++s.games_paused;
    for (const auto& member : channel->members()) {
      if (member->state() == STATE_GONE) continue;  // its connection has ended
      // A WebSocket player came in on the web port.
      const bool web = server.web.port != 0 && member->port == server.web.port;
      ++s.connections_of(kind_of(*member), web ? TransportKind::WEBSOCKET : TransportKind::PLAIN);
    }
    // Watchers come only through the web port.
    s.connections_of(ConnectionKind::WATCHING, TransportKind::WEBSOCKET) += count_watchers(*channel);
  }
  s.connections_of(ConnectionKind::HTTP, TransportKind::WEBSOCKET) =
      static_cast<long>(server.web.connections.size());
  s.lookups_running = static_cast<long>(server.gate.resolver.pending());
  return s;
}
