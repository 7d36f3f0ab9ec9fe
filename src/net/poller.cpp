// Poller over epoll. A descriptor is added on its first watch and changed after, so
// callers never track whether it is already in the set.
#include "net/poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr int EVENTS_PER_WAIT = 1024;

}  // namespace

Poller::~Poller() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int Poller::instance() {
  if (epoll_fd_ < 0) epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  return epoll_fd_;
}

bool Poller::watched(int fd) const {
  return fd >= 0 && static_cast<std::size_t>(fd) < watched_.size() && watched_[fd] != 0;
}

void Poller::watch(int fd, bool readable, bool writable) {
  if (fd < 0) return;
  if (!readable && !writable) {
    unwatch(fd);
    return;
  }
  epoll_event event{};
  event.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
  event.data.fd = fd;
  // A descriptor closed without an unwatch left the set by itself: add it again.
  if (!watched(fd) || ::epoll_ctl(instance(), EPOLL_CTL_MOD, fd, &event) != 0) {
    ::epoll_ctl(instance(), EPOLL_CTL_ADD, fd, &event);
  }
  if (static_cast<std::size_t>(fd) >= watched_.size()) watched_.resize(fd + 1, 0);
  watched_[fd] = 1;
}

void Poller::unwatch(int fd) {
  if (!watched(fd)) return;
  ::epoll_ctl(instance(), EPOLL_CTL_DEL, fd, nullptr);
  watched_[fd] = 0;
}

bool Poller::wait(int max_wait_ms, std::vector<PollEvent>& events) {
  events.clear();
  epoll_event ready[EVENTS_PER_WAIT];
  const int n = ::epoll_wait(instance(), ready, EVENTS_PER_WAIT, max_wait_ms);
  if (n < 0) return false;
  events.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::uint32_t got = ready[i].events;
    events.push_back({ready[i].data.fd, (got & (EPOLLIN | EPOLLHUP)) != 0, (got & EPOLLOUT) != 0,
                      (got & EPOLLERR) != 0});
  }
  return true;
}
