// The server at a glance, as the web port's /status.json serves it: the channels (name,
// topic, players, places, game state and how long the game has run), the players in
// their channels (nick, team, channel, play state), the winlist's top ten, the version
// and the uptime. Only what the pre-login queries already tell anyone: no address, no
// host name, no level.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct Server;

constexpr int STATUS_WINLIST_ROWS = 10;

// The document as JSON text (UTF-8). Names and topics are read as the page reads the
// same bytes: a run of bytes from 0x80 up that is not valid UTF-8 is Windows-1252;
// control characters are escaped by JSON's rules; '<', '>' and '&' are written as \u
// escapes, so the text is inert even where it lands in markup.
std::string status_document(const Server& server, std::time_t now);

inline constexpr const char* STATUS_CONTENT_TYPE = "application/json";

// A document cheaper than this is built anew for every request.
constexpr std::int64_t STATUS_ALWAYS_FRESH_US = 1000;
// A dearer one is served as built until this many times its cost has passed.
constexpr std::int64_t STATUS_REBUILD_FACTOR = 100;

// The document walks every player (some 10 ms at 3,000), and anyone may ask for it as
// often as they like: every page in the lobby does, every few seconds. So a document
// that took long to build is served again until building it anew costs the loop at
// most 1/STATUS_REBUILD_FACTOR of its time; on a small server every answer is fresh.
class StatusDocumentCache {
 public:
  const std::string& document(const Server& server, std::time_t now);

 private:
  std::string body_;
  std::int64_t next_build_us_ = INT64_MIN;
};
