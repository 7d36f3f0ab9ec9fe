// The fuzz targets: one per parser that reads bytes from outside the server. Each
// takes an input of any length, runs it through the parser on a fresh world and
// aborts when a promise breaks: a bound, a round trip, or a simple model's answer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct FuzzTarget {
  const char* name;  // also the folder of its seed corpus, fuzz/corpus/<name>/
  void (*run)(std::string_view input);
};

std::span<const FuzzTarget> fuzz_targets();
// The target of that name; null when there is none.
const FuzzTarget* find_fuzz_target(std::string_view name);

// How often the targets got deep into their parsers, so a driver can show that its
// inputs reach past the first refusals (counts since the start of the process).
struct FuzzReach {
  std::uint64_t logins_decoded = 0;     // the decoder learned a key and rewrote a line
  std::uint64_t logins_accepted = 0;    // a waiting connection reached STATE_TEAM
  std::uint64_t queries_answered = 0;   // a pre-login query was answered
  std::uint64_t conf_channels = 0;      // game.conf read with a section that made a channel
  std::uint64_t conf_keys_read = 0;     // game.conf read with at least one known key in effect
  std::uint64_t secure_passwords = 0;   // game.secure read with a password
  std::uint64_t ops_granted = 0;        // that password accepted by /op
  std::uint64_t bans_matched = 0;       // a ban pattern matched
  std::uint64_t winlist_rows = 0;       // a server.winlist image held a valid used row
  std::uint64_t commands_effective = 0; // a command changed channels, topic, seat or level
  std::uint64_t games_started = 0;      // an in-channel line started a game
  std::uint64_t client_games_started = 0;  // a client's session got a game of its own
};
FuzzReach& fuzz_reach();
