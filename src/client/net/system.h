// What the client's front ends take from the system and hand to the core: the time in
// milliseconds (a steady clock, never set back) and seeds that differ between runs.
#pragma once

#include <cstdint>

namespace client {

std::int64_t now_ms();
// The system's random device mixed with the clock, so two clients started in the same
// instant still differ.
std::uint64_t fresh_seed();
// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8, so a terminal given
// text may be given UTF-8. The process's own locale is left as it is.
bool terminal_takes_utf8();

}  // namespace client
