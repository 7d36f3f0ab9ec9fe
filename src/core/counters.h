// What the server counts for its operators: the events since start (relayed messages,
// bytes, refusals by reason, suppressed log entries, time-outs, failed /op, lookups
// that timed out) and the duration of a pass as a histogram. A plain value the Server
// owns; each site adds to its field in constant time, and the metrics page reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

// Why a connection or a login was turned away; the order is the order of the metric's
// lines.
enum class Refusal : std::size_t {
  BANNED,            // the address is on the ban list
  DESCRIPTORS,       // out of descriptors
  NOT_LOGGED_IN,     // too many connections not logged in from one address
  NO_CHANNEL,        // no channel had room and no channel may be added
  CHANNEL_FULL,      // no player number free at login
  NICKNAME,          // nickname reserved, in use or carrying a forbidden byte
  VERSION,           // client version not accepted
  WATCHERS_CHANNEL,  // the channel has as many watchers as it takes
  WATCHERS_SERVER,   // the server has as many watchers as it takes
  COUNT,
};
constexpr std::size_t REFUSAL_KINDS = static_cast<std::size_t>(Refusal::COUNT);

// The label value of each reason, in the order of Refusal.
inline constexpr std::array<const char*, REFUSAL_KINDS> REFUSAL_LABELS = {
    "banned",   "descriptors", "not_logged_in",    "no_channel",      "channel_full",
    "nickname", "version",     "watchers_channel", "watchers_server",
};

// Durations in seconds, cumulative upper bounds as a histogram's `le` reads them; the
// last bucket (+Inf) is implied. 0.05 is among them so the alert on a p99 above 50 ms
// reads an exact bucket.
inline constexpr std::array<double, 12> PASS_BUCKETS = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1.0,
};

struct DurationHistogram {
  // Per bucket (not cumulative); the last one counts what lies above every bound.
  std::array<std::uint64_t, PASS_BUCKETS.size() + 1> buckets{};
  double sum = 0;
  std::uint64_t count = 0;

  void observe(double seconds) {
    std::size_t i = 0;
    while (i < PASS_BUCKETS.size() && seconds > PASS_BUCKETS[i]) ++i;
    ++buckets[i];
    sum += seconds;
    ++count;
  }
};

struct Counters {
  std::time_t started = 0;  // wall-clock start of the process
  std::uint64_t messages_relayed = 0;
  std::uint64_t bytes_received = 0;  // the socket table counts these two; the snapshot
  std::uint64_t bytes_sent = 0;      // copies them here
  std::array<std::uint64_t, REFUSAL_KINDS> refused{};
  std::uint64_t log_entries_suppressed = 0;
  std::uint64_t idle_timeouts = 0;
  std::uint64_t op_failures = 0;
  std::uint64_t lookups_timed_out = 0;
  DurationHistogram pass_seconds;

  void refuse(Refusal why) { ++refused[static_cast<std::size_t>(why)]; }
};
