// The descriptor budget: counting, the spare descriptor, the listener's rest and the
// once-a-minute log entry. Counting uses the socket table's size plus the overhead
// counted once at start-up, so no walk of /proc is needed per connection.
#include "net/descriptor_budget.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>

#include "core/clock.h"
#include "core/log.h"
#include "net/socket_table.h"

namespace {

inline constexpr const char* SPARE_PATH = "/dev/null";
inline constexpr const char* LOG_NO_DESCRIPTORS =
    "Out of descriptors - Denying new connections (%llu refused)\n";

int open_spare() { return ::open(SPARE_PATH, O_RDONLY | O_CLOEXEC); }

}  // namespace

DescriptorBudget::~DescriptorBudget() {
  if (spare_ >= 0) ::close(spare_);
}

void DescriptorBudget::open() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    limit_ = static_cast<std::size_t>(limit.rlim_cur);
  }
  if (spare_ < 0) spare_ = open_spare();
  // Counted once: standard streams left open in the foreground, the epoll instance and
  // the spare. The walk's own directory descriptor is counted too, a harmless extra.
  std::error_code error;
  std::size_t open = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++open;
  }
  if (!error && open >= table_.size()) {
    overhead_ = open - table_.size() + RESOLVER_DESCRIPTORS;
  }
}

bool DescriptorBudget::has_room() const {
  if (limit_ == 0) return true;
  return table_.size() + overhead_ + DESCRIPTOR_RESERVE < limit_;
}

bool DescriptorBudget::refuse_one(int listen_fd, std::string_view refusal) {
  constexpr int FLAGS = SOCK_NONBLOCK | SOCK_CLOEXEC;
  int fd = ::accept4(listen_fd, nullptr, nullptr, FLAGS);
  bool spare_given = false;
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
    ::close(spare_);
    spare_ = -1;
    spare_given = true;
    fd = ::accept4(listen_fd, nullptr, nullptr, FLAGS);
  }
  if (fd >= 0) {
    ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
  if (spare_given) spare_ = open_spare();  // after the close: it takes that descriptor back
  return fd >= 0;
}

void DescriptorBudget::note_refused(int listen_fd, bool registered) {
  ++refused_since_log_;
  ++refused_total_;
  const std::int64_t now = now_millis();
  if (!logged_once_ || now - last_log_ms_ >= DESCRIPTOR_LOG_INTERVAL_MS) {
    log_msg(1, LOG_NO_DESCRIPTORS, static_cast<unsigned long long>(refused_since_log_));
    logged_once_ = true;
    last_log_ms_ = now;
    refused_since_log_ = 0;
  }
  if (resting_fd_ < 0) {
    table_.watch_input(listen_fd, false);
    resting_fd_ = listen_fd;
  }
  kept_at_rest_ = table_.size() - (registered ? 1 : 0);
  rest_until_ms_ = now + LISTENER_REST_MS;
}

void DescriptorBudget::resume_if_due() {
  if (resting_fd_ < 0) return;
  if (now_millis() < rest_until_ms_ && table_.size() >= kept_at_rest_) return;
  table_.watch_input(resting_fd_, true);
  resting_fd_ = -1;
}

int DescriptorBudget::wait_bound_ms() const {
  if (resting_fd_ < 0) return WAIT_MS;
  const std::int64_t left = rest_until_ms_ - now_millis();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, WAIT_MS));
}
