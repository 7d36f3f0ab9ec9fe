// The one place the client reads the clock and the user's locale.
#include "client/net/system.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <cstring>
#include <random>

namespace client {

// Supplies the clock, random seeds and the terminal's character set; the functions share no state.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t fresh_seed() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  // One draw fills the upper 32 bits, the other the lower.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
}

bool terminal_takes_utf8() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return false;
  const char* codeset = nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  // The codeset name may belong to the locale object, so it is compared before this call frees it.
  freelocale(user);
  return utf8;
}

}  // namespace client
