// Log entries about one client's refused, invalid or merely repeated input: each
// passes the level test like log_msg, then the client's LogBudget. When an entry is
// written after some were suppressed, one entry saying how many comes first; a client
// that leaves with suppressed entries gets that entry at its departure.
#pragma once

#include <climits>

#include "channel/records.h"

// For the one entry written whatever `verbose` holds (through log_write).
constexpr int LOG_ANY_LEVEL = INT_MIN;
inline constexpr const char* LOG_SUPPRESSED = "%s (%s): %lu log entries suppressed\n";

void log_input(Client& client, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The count of entries still suppressed, if any (at departure).
void log_suppressed_input(Client& client);
