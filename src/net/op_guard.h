// Operator password guessing. A failed /op makes the next /op from the same address
// wait: 2 s after the first failure, doubling with each further one up to a minute;
// a success forgets the address. Keyed by address, so reconnecting does not help; the
// table is bounded and drops the address that failed longest ago to take a new one.
#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <unordered_map>

constexpr std::time_t OP_DELAY_FIRST = 2;
constexpr std::time_t OP_DELAY_MAX = 60;
constexpr std::size_t OP_GUARD_ADDRESSES_MAX = 4096;
// An address that has not failed for this long starts again from the first delay.
constexpr std::time_t OP_GUARD_FORGET = 3600;

class OpGuard {
 public:
  // Seconds an /op from `address` must still wait at `now`; 0 when it may be checked.
  // The clock counts whole seconds, so a delay is never shorter than stated: a try
  // is checked only once more than the delay has passed since the failure.
  std::time_t wait_left(std::uint64_t address, std::time_t now) const;
  void failed(std::uint64_t address, std::time_t now);
  void succeeded(std::uint64_t address);
  // The delay that follows `failures` failures in a row.
  static std::time_t delay_after(int failures);

  std::size_t size() const { return by_address_.size(); }
  void clear();

 private:
  struct Entry {
    std::uint64_t address = 0;
    int failures = 0;
    std::time_t failed_at = 0;
  };
  using Entries = std::list<Entry>;  // the longest ago failure first

  Entries entries_;
  std::unordered_map<std::uint64_t, Entries::iterator> by_address_;
};

