// The one place that reads the clocks, so timers can be driven by tests: the wall
// clock in seconds, and a monotonic clock in milliseconds for short deadlines.
#pragma once

#include <cstdint>
#include <ctime>

std::time_t now_seconds();
// Tests replace the clock; null restores the real one.
void set_clock_for_tests(std::time_t (*clock)());

// Milliseconds of a clock that never jumps (not related to the wall clock).
std::int64_t now_millis();
void set_millis_clock_for_tests(std::int64_t (*clock)());

// Microseconds of the same clock, for measuring how long work takes (the metrics, the
// status document's cost).
std::int64_t now_micros();
// Microseconds of processor time this thread has used: the cost of a piece of work,
// whatever else ran meanwhile. The test clock above stands in for both.
std::int64_t thread_cpu_micros();
void set_micros_clock_for_tests(std::int64_t (*clock)());
