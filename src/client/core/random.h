// A small deterministic random source for the game client. The engine's whole course
// follows from its seed, so the generator is our own (splitmix64) rather than a
// standard distribution whose output may differ between library versions. Seeds come
// from the front end (the system's in `net/system.h`, a fixed one in tests).
#pragma once

#include <cstdint>

namespace client {

class Rng {
 public:
  explicit Rng(std::uint64_t seed = 0) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to bound - 1; 0 when bound is not positive.
  int below(int bound) {
    if (bound <= 0) return 0;
    return static_cast<int>(next() % static_cast<std::uint64_t>(bound));
  }

 private:
  std::uint64_t state_;
};

}  // namespace client
