// A private network for a test process: its own network namespace with only the
// loopback interface up, so tests bind their fixed ports side by side and never touch
// the host's. There is no fallback: a process that cannot be isolated is told why.
#pragma once

#include <string>

namespace test_support {

// Moves the calling process into a new network namespace (once; later calls repeat
// the first answer). Empty on success, otherwise the reason it could not be done.
const std::string& enter_private_network();

}  // namespace test_support
