// The poller: one epoll instance (level-triggered) that reports which descriptors are
// readable or writable. It watches the connections of the socket table and outside
// descriptors alike (c-ares's sockets); it reads and writes nothing and owns only its
// own epoll descriptor.
#pragma once

#include <vector>

struct PollEvent {
  int fd;
  bool readable;  // input, or the peer hung up
  bool writable;
  bool failed;    // an error on the descriptor (a read or write reports it)
};

class Poller {
 public:
  Poller() = default;
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Starts or changes the watch of `fd`; neither readable nor writable stops it.
  void watch(int fd, bool readable, bool writable);
  void unwatch(int fd);
  bool watched(int fd) const;
  // Waits at most `max_wait_ms` (0: not at all) and puts what is ready into `events`.
  // False when the wait failed (a signal, for one).
  bool wait(int max_wait_ms, std::vector<PollEvent>& events);

 private:
  int instance();

  int epoll_fd_ = -1;  // made on first use
  std::vector<unsigned char> watched_;  // by descriptor: 1 while in the epoll set
};
