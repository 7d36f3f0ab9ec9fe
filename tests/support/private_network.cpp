// Implementation of the private network: unshare(CLONE_NEWNET), then bring up "lo" by
// ioctl so no outside tool is needed. Must run before the process starts threads.
#include "support/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string isolate() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return errno_text("cannot make a private network namespace (unshare)") +
           "; the tests need root or user namespaces and never fall back to the host's network";
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return errno_text("cannot open a socket in the private network");
  ifreq request{};
  const char name[] = "lo";
  std::memcpy(request.ifr_name, name, sizeof name);
  std::string reason;
  if (::ioctl(s, SIOCGIFFLAGS, &request) != 0) {
    reason = errno_text("cannot read the loopback flags");
  } else {
    request.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) reason = errno_text("cannot bring loopback up");
  }
  ::close(s);
  return reason;
}

}  // namespace

const std::string& enter_private_network() {
  static const std::string reason = isolate();
  return reason;
}

}  // namespace test_support
