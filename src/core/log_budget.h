// The log budget of one connection: how many entries about its refused, invalid or
// repeated input may still be written. A token bucket over the injected clock: a burst
// of LOG_BUDGET_BURST, then one entry per LOG_BUDGET_REFILL_SECONDS; what it refuses
// is counted so one later entry can say how many were left out.
#pragma once

#include <cstdint>
#include <ctime>

constexpr int LOG_BUDGET_BURST = 20;
constexpr int LOG_BUDGET_REFILL_SECONDS = 1;

class LogBudget {
 public:
  // True when an entry may be written at `now`; otherwise the entry is counted as
  // suppressed. A clock that goes back refills nothing.
  bool allow(std::time_t now);
  // Entries suppressed since the last call; the count starts again from 0.
  std::uint64_t take_suppressed();
  std::uint64_t suppressed() const { return suppressed_; }

 private:
  int tokens_ = LOG_BUDGET_BURST;
  std::time_t refilled_at_ = 0;
  bool started_ = false;
  std::uint64_t suppressed_ = 0;
};
