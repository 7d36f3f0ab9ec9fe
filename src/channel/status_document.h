// The server at a glance, as the web port's /status.json serves it: the channels (name,
// topic, players, places, game state and how long the game has run), the players in
// their channels (nick, team, channel, play state), the winlist's top ten, the version
// and the uptime. Only what the pre-login queries already tell anyone: no address, no
// host name, no level.
#pragma once

#include <ctime>
#include <string>

struct Server;

constexpr int STATUS_WINLIST_ROWS = 10;

// The document as JSON text (UTF-8). Bytes of names and topics that are not valid UTF-8
// become U+FFFD; control characters are escaped by JSON's rules; '<', '>' and '&' are
// written as \u escapes, so the text is inert even where it lands in markup.
std::string status_document(const Server& server, std::time_t now);

inline constexpr const char* STATUS_CONTENT_TYPE = "application/json";
