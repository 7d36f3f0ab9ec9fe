// The libFuzzer entry point of one target, named at build time (LINEBLOX_FUZZ_TARGET),
// so each parser gets its own binary, corpus and coverage.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzTarget* const target = find_fuzz_target(LINEBLOX_FUZZ_TARGET);
  if (target == nullptr) std::abort();
  target->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
