// Every text the client core shows a player: the names and effects of the specials, the
// line for each event, the partyline forms and the status words. Front ends take their
// words from here, so the client's language can be read (and changed) in one place.
#pragma once

#include <string>
#include <string_view>

#include "client/core/events.h"

namespace client {

// "Add Line" for 'a', and so on; the letter itself for anything else.
std::string special_name(char letter);
// One line on what the special does to its target's field.
std::string_view special_effect(char letter);
// "a = Add Line: ..." lines for the nine specials, in the wire order.
std::string special_legend_line(char letter);

// The event as one log line (no trailing line end).
std::string event_text(const Event& event);

// A server's text as a terminal may be given it outside the screen (on standard output
// or error): the attribute bytes dropped, every other control byte a blank (line feeds
// stay), and each byte that is not part of a printable UTF-8 character a '?', so that
// no escape sequence, 8-bit ones included, reaches the terminal. A terminal that does
// not take UTF-8 (`utf8` false) gets a '?' for every byte above 127.
std::string terminal_text(std::string_view text, bool utf8);

std::string chat_line(std::string_view nick, std::string_view text);
std::string action_line(std::string_view nick, std::string_view text);

inline constexpr std::string_view STATUS_NO_GAME = "NO GAME";
inline constexpr std::string_view STATUS_PLAYING = "PLAYING";
inline constexpr std::string_view STATUS_OUT = "OUT";
inline constexpr std::string_view STATUS_WATCHING = "WATCHING";
inline constexpr std::string_view STATUS_PAUSED = "PAUSED";
inline constexpr std::string_view STATUS_WINNER = "WINNER";

// The last words when the server kicked us without a text of its own.
inline constexpr std::string_view KICKED_WORDS = "you were kicked";

// What a request needs the operator's rights for (the text of NOT_OPERATOR).
inline constexpr std::string_view NEEDS_START = "start a game";
inline constexpr std::string_view NEEDS_STOP = "stop the game";
inline constexpr std::string_view NEEDS_PAUSE = "pause or resume the game";

}  // namespace client
