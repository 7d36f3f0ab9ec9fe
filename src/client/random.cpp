// The process's fresh seeds: the system's random device mixed with the clock, so two
// clients started in the same instant still differ.
#include "random.h"

#include <chrono>
#include <random>

namespace client {

std::uint64_t fresh_seed() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
}

}  // namespace client
