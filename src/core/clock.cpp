// Clock access behind replaceable function pointers.
#include "core/clock.h"

#include <time.h>

#include <chrono>

namespace {
// Null selects the real clock. The three are set separately, so replacing the seconds leaves
// milliseconds and microseconds on the real clocks.
std::time_t (*test_clock)() = nullptr;
std::int64_t (*test_millis_clock)() = nullptr;
std::int64_t (*test_micros_clock)() = nullptr;
}  // namespace

std::time_t now_seconds() { return test_clock != nullptr ? test_clock() : std::time(nullptr); }

void set_clock_for_tests(std::time_t (*clock)()) { test_clock = clock; }

std::int64_t now_millis() {
  if (test_millis_clock != nullptr) return test_millis_clock();
  // Counted from the steady clock's own epoch, so only the difference between two readings means
  // anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_millis_clock_for_tests(std::int64_t (*clock)()) { test_millis_clock = clock; }

std::int64_t now_micros() {
  if (test_micros_clock != nullptr) return test_micros_clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t thread_cpu_micros() {
  if (test_micros_clock != nullptr) return test_micros_clock();
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  // Whole seconds are scaled up and nanoseconds cut down: 2 s and 1,999 ns give 2,000,001, the
  // rest being dropped.
  return static_cast<std::int64_t>(used.tv_sec) * 1'000'000 + used.tv_nsec / 1000;
}

void set_micros_clock_for_tests(std::int64_t (*clock)()) { test_micros_clock = clock; }
