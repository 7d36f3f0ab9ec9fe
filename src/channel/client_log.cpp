// The budgeted log of a client's input. The count of suppressed entries is written
// with log_write: it only ever stands for entries that passed the level test.
#include "channel/client_log.h"

#include <cstdarg>

#include "core/clock.h"
#include "core/log.h"

void log_input(Client& client, int level, const char* format, ...) {
  if (level != LOG_ANY_LEVEL && level > log_verbosity()) return;
  if (!client.log_budget.allow(now_seconds())) {
    if (client.channel() != nullptr) ++client.channel()->world->counters.log_entries_suppressed;
    return;
  }
  log_suppressed_input(client);
  va_list args;
  va_start(args, format);
  log_vwrite(format, args);
  va_end(args);
}

void log_suppressed_input(Client& client) {
  const std::uint64_t count = client.log_budget.take_suppressed();
  if (count == 0) return;
  log_write(LOG_SUPPRESSED, client.nick.c_str(), client.host.c_str(),
            static_cast<unsigned long>(count));
}
