// What the client's front ends take from the system and hand to the core: the time in
// milliseconds (a steady clock, never set back) and seeds that differ between runs.
#pragma once

#include <cstdint>

namespace client {

std::int64_t now_ms();
// The system's random device mixed with the clock, so two clients started in the same
// instant still differ.
std::uint64_t fresh_seed();

}  // namespace client
