// The metrics page: a snapshot of what the server counts and holds, written in the
// Prometheus text exposition format 0.0.4 (HELP and TYPE lines, counters ending in
// _total, a histogram as cumulative _bucket lines with _sum and _count). A pure
// function of the snapshot; building the snapshot is the records' business.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/counters.h"

// Connections by what they are doing, in the order of the metric's lines. HTTP is a web
// port connection in its HTTP phase: a request being read or answered.
enum class ConnectionKind : std::size_t { INIT, TEAM, CHANNEL, WATCHING, HTTP, COUNT };
constexpr std::size_t CONNECTION_KINDS = static_cast<std::size_t>(ConnectionKind::COUNT);
inline constexpr std::array<const char*, CONNECTION_KINDS> CONNECTION_KIND_LABELS = {
    "init", "team", "channel", "watching", "http"};

// The door a connection came through.
enum class TransportKind : std::size_t { PLAIN, WEBSOCKET, COUNT };
constexpr std::size_t TRANSPORT_KINDS = static_cast<std::size_t>(TransportKind::COUNT);
inline constexpr std::array<const char*, TRANSPORT_KINDS> TRANSPORT_LABELS = {"tcp", "websocket"};

struct MetricsSnapshot {
  Counters counters;
  long players = 0;  // logged in (STATE_TEAM or STATE_CHANNEL), every channel
  std::array<std::array<long, TRANSPORT_KINDS>, CONNECTION_KINDS> connections{};
  long channels = 0;
  long games_running = 0;
  long games_paused = 0;
  long watchers = 0;
  long lookups_running = 0;

  long& connections_of(ConnectionKind kind, TransportKind transport) {
    return connections[static_cast<std::size_t>(kind)][static_cast<std::size_t>(transport)];
  }
};

// The page, every line ended by a line feed.
std::string metrics_text(const MetricsSnapshot& snapshot);

// The media type the page is served with.
inline constexpr const char* METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";
