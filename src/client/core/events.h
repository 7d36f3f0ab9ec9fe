// What happened in the channel, as the session reports it to a front end: one record
// per event, with the names as they were at that moment (a player who left has no name
// afterwards). Front ends decide how to show them; `texts.h` has the words.
#pragma once

#include <cstdint>
#include <string>

namespace client {

enum class EventKind {
  JOINED,           // `player` (`name`) entered the channel
  LEFT,             // `player` (`name`) left
  TEAM_CHANGED,     // `player` (`name`) is now on team `text` (empty: none)
  SPECIAL,          // `special` used on `player` (`name`) by `from` (`from_name`)
  LINES_ADDED,      // `from` (`from_name`) sent `count` lines to every opponent
  SUDDEN_DEATH,     // the server added a line to every player still in the game
  GAME_STARTED,
  GAME_ENDED,
  GAME_WATCHED,     // a game is in progress that we are not part of
  PAUSED,
  RESUMED,
  PLAYER_OUT,       // `player` (`name`) is out; `player` may be the own number
  GAME_WON,         // `player` (`name`, team `text`) won; `count` 1 when that is us
  OPERATOR_CHANGED, // `player` (`name`) is the channel operator now
  KICKED,           // `player` (`name`) was kicked
  NOT_OPERATOR,     // a request that needs the operator's rights (`text` says which)
  TEAM_REFUSED,     // the own team cannot change during a game
  REFUSED,          // the server refused the login: `text` is its reason
  DISCONNECTED,     // the connection ended: `text` holds the server's last words, if any
};

struct Event {
  EventKind kind = EventKind::GAME_ENDED;
  std::int64_t at_ms = 0;
  int player = 0;
  int from = 0;
  int count = 0;
  char special = '\0';
  std::string name;
  std::string from_name;
  std::string text;
};

}  // namespace client
