// Socket table, readiness, line input and gathered output. Table order (newest first)
// is a registration sequence number, so "first in table order" is the highest number.
// Readiness comes from a level-triggered epoll instance into an ordered ready set, so
// a pass costs O(log n) per socket it serves and never walks idle sockets. Output is
// gathered in one buffer per socket and written with one call; what the socket does
// not take is retried when the kernel reports it writable.
#include "net/socket_table.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>

#include "core/format.h"
#include "core/log.h"
#include "net/line_buffer.h"
#include "wire/frame.h"

namespace {

constexpr int EVENTS_PER_WAIT = 1024;
inline constexpr const char* LOG_STALLED = "Socket(%d): peer stopped reading - Closing\n";
// Logged (without a line end) when output cannot be queued for want of memory.
inline constexpr const char* LOG_FAILED_MALLOC = "*** FAILED MALLOC";

struct SocketEntry {
  int fd = -1;
  std::uint8_t flags = 0;
  std::uint64_t seq = 0;
  LineBuffer input;
  std::string out;               // queued output: the bytes from out_sent on
  std::size_t out_sent = 0;
  bool gathered = false;         // in the list of sockets to write at the end of the pass
  bool wants_writable = false;   // epoll also watches for room to write
  bool killed = false;           // closes at the end of the pass
  bool stalled = false;  // shut down for not reading; its end of file is on its way
  bool shut = false;     // shut down: nothing more is written to it
  bool in_epoll = true;  // false while its input is not watched
  bool released = false;  // its owner let go: closes at the end of the pass
  void* owner = nullptr;

  std::size_t unsent() const { return out.size() - out_sent; }
};

using BySeq = std::set<std::pair<std::uint64_t, int>, std::greater<>>;  // newest first


}  // namespace

struct SocketTable::State {
  std::vector<std::unique_ptr<SocketEntry>> by_fd;
  int epoll_fd = -1;
  BySeq ready;           // reported readable and not yet read, or holding a complete line
  BySeq with_pending;    // output the socket did not take
  std::vector<int> gathered;  // sockets given output during this pass
  std::vector<int> killed;    // sockets killed during this pass
  std::vector<int> released;  // sockets let go during this pass
  bool in_pass = false;
  std::uint64_t next_seq = 1;
  std::uint64_t write_calls = 0;
  std::size_t count = 0;              // registered sockets
  std::unordered_set<int> external;   // descriptors watched for someone else
  std::vector<ExternalEvent> external_events;

  SocketEntry* find(int fd) const {
    if (fd < 0 || static_cast<std::size_t>(fd) >= by_fd.size()) return nullptr;
    return by_fd[fd].get();
  }

  int epoll_instance() {
    if (epoll_fd < 0) epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    return epoll_fd;
  }

  void watch(SocketEntry& e, bool writable);
  void note_line_state(SocketEntry& e);
  void write_queued(SocketEntry& e);
  // Ends the connection for the peer (end of file) without closing the descriptor,
  // which stays with its owner; output still queued is dropped.
  void shut_down(SocketEntry& e);
  void drop_output(SocketEntry& e);
  void close_entry(SocketEntry& e);
};

void SocketTable::State::watch(SocketEntry& e, bool writable) {
  e.wants_writable = writable;
  if (!e.in_epoll) return;  // taken up again when its input is watched
  epoll_event event{};
  event.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  event.data.fd = e.fd;
  ::epoll_ctl(epoll_instance(), EPOLL_CTL_MOD, e.fd, &event);
}

void SocketTable::State::note_line_state(SocketEntry& e) {
  if (e.input.has_line()) {
    ready.emplace(e.seq, e.fd);
  } else {
    ready.erase({e.seq, e.fd});
  }
}

// One write call with everything queued. Written bytes are dropped once they are at
// least half of the buffer, so each byte is moved a bounded number of times; an
// emptied buffer is released, so idle sockets hold no output memory.
void SocketTable::State::write_queued(SocketEntry& e) {
  if (e.unsent() == 0) return;
  if (e.shut) {
    drop_output(e);
    return;
  }
  ++write_calls;
  const ssize_t n = ::write(e.fd, e.out.data() + e.out_sent, e.unsent());
  if (n > 0) e.out_sent += static_cast<std::size_t>(n);
  if (e.unsent() == 0) {
    std::string().swap(e.out);
    e.out_sent = 0;
    with_pending.erase({e.seq, e.fd});
    if (e.wants_writable) watch(e, false);
    return;
  }
  if (e.out_sent >= e.out.size() / 2) {
    e.out.erase(0, e.out_sent);
    e.out_sent = 0;
  }
  with_pending.emplace(e.seq, e.fd);
  if (!e.wants_writable && !e.killed) watch(e, true);
}

void SocketTable::State::drop_output(SocketEntry& e) {
  std::string().swap(e.out);
  e.out_sent = 0;
  with_pending.erase({e.seq, e.fd});
}

void SocketTable::State::shut_down(SocketEntry& e) {
  ::shutdown(e.fd, SHUT_RDWR);
  e.shut = true;
  drop_output(e);
  if (e.in_epoll) {
    ::epoll_ctl(epoll_instance(), EPOLL_CTL_DEL, e.fd, nullptr);
    e.in_epoll = false;
  }
}

void SocketTable::State::close_entry(SocketEntry& e) {
  const int fd = e.fd;
  ready.erase({e.seq, fd});
  with_pending.erase({e.seq, fd});
  if (epoll_fd >= 0) ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  by_fd[fd].reset();
  --count;
}


Socket SocketTable::add(int fd, std::uint8_t flags) {
  if (fd < 0) return {};
  State& table = *state_;
  if (static_cast<std::size_t>(fd) >= table.by_fd.size()) table.by_fd.resize(fd + 1);
  auto entry = std::make_unique<SocketEntry>();
  entry->fd = fd;
  entry->flags = flags;
  entry->seq = table.next_seq++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(table.epoll_instance(), EPOLL_CTL_ADD, fd, &event);
  table.by_fd[fd] = std::move(entry);
  ++table.count;

  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const linger no_linger{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
  if (flags & SOCK_LISTENING) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return Socket(*this, fd);
}

void SocketTable::begin_pass() { state_->in_pass = true; }

void SocketTable::end_pass() {
  State& table = *state_;
  std::vector<int> gathered;
  gathered.swap(table.gathered);
  for (int fd : gathered) {
    SocketEntry* e = table.find(fd);
    if (e == nullptr) continue;
    e->gathered = false;
    table.write_queued(*e);
  }
  std::vector<int> killed;
  killed.swap(table.killed);
  for (int fd : killed) {
    SocketEntry* e = table.find(fd);
    if (e == nullptr) continue;
    table.write_queued(*e);  // a last attempt for output queued before this pass
    table.shut_down(*e);
  }
  std::vector<int> released;
  released.swap(table.released);
  for (int fd : released) {
    SocketEntry* e = table.find(fd);
    if (e == nullptr) continue;
    table.write_queued(*e);
    table.close_entry(*e);
  }
  table.in_pass = false;
}

bool SocketTable::wait_for_ready(int max_wait_ms) {
  State& table = *state_;
  const bool busy = !table.ready.empty() || !table.gathered.empty() || !table.killed.empty() ||
                    !table.released.empty();
  const int wait_ms = busy ? 0 : std::clamp(max_wait_ms, 0, WAIT_MS);
  epoll_event events[EVENTS_PER_WAIT];
  const int n = ::epoll_wait(table.epoll_instance(), events, EVENTS_PER_WAIT, wait_ms);
  if (n < 0) return false;
  for (int i = 0; i < n; ++i) {
    if (table.external.count(events[i].data.fd) != 0) {
      const std::uint32_t got = events[i].events;
      table.external_events.push_back({events[i].data.fd,
                                       (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                                       (got & (EPOLLOUT | EPOLLERR)) != 0});
      continue;
    }
    SocketEntry* e = table.find(events[i].data.fd);
    if (e == nullptr || e->killed) continue;
    if (events[i].events & EPOLLOUT) table.write_queued(*e);
    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) table.ready.emplace(e->seq, e->fd);
  }
  return true;
}

std::vector<int> SocketTable::ready_sockets() const {
  const State& table = *state_;
  std::vector<int> fds;
  fds.reserve(table.ready.size());
  for (const auto& [seq, fd] : table.ready) fds.push_back(fd);
  return fds;
}

Take SocketTable::take_line(int fd, std::string& line) {
  State& table = *state_;
  line.clear();
  SocketEntry* e = table.find(fd);
  if (e == nullptr || e->killed) return Take::Nothing;
  if (e->flags & SOCK_LISTENING) {
    table.ready.erase({e->seq, fd});
    return Take::Listener;
  }
  if (e->input.has_line()) {
    line = e->input.take_buffered_line();
    table.note_line_state(*e);
    return Take::Line;
  }

  char buffer[READ_CHUNK];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    table.ready.erase({e->seq, fd});
    return Take::Nothing;
  }
  if (got <= 0) {
    table.ready.erase({e->seq, fd});
    return Take::Closed;
  }
  std::optional<std::string> taken =
      e->input.take_chunk(std::string_view(buffer, static_cast<std::size_t>(got)));
  table.note_line_state(*e);
  if (!taken) return Take::Nothing;
  line = std::move(*taken);
  return Take::Line;
}

// Output to a peer that does not read is kept up to the cap, so it is here
// that memory can run out: the text that cannot be stored is dropped and the server
// goes on.
void SocketTable::send_text(int fd, std::string_view text) {
  State& table = *state_;
  SocketEntry* e = table.find(fd);
  if (e == nullptr || text.empty() || e->killed || e->stalled) return;
  try {
    if (e->unsent() + text.size() > pending_max_ && e->unsent() > 0) {
      // Its next read reports end of file and the usual departure follows.
      e->stalled = true;
      ::shutdown(e->fd, SHUT_RDWR);
      table.drop_output(*e);
      log_msg(4, LOG_STALLED, e->fd);
      return;
    }
    if (!table.in_pass && e->unsent() == 0) {
      // Nothing queued and no pass to gather for: write now, queue only the rest.
      ++table.write_calls;
      const ssize_t n = ::write(e->fd, text.data(), text.size());
      const std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (done == text.size()) return;
      table.with_pending.emplace(e->seq, e->fd);  // first: a failed assign leaves no text
      e->out.assign(text.substr(done));
      e->out_sent = 0;
      if (!e->wants_writable) table.watch(*e, true);
      return;
    }
    e->out.append(text);
    if (!table.in_pass) {
      table.write_queued(*e);
    } else if (!e->gathered) {
      e->gathered = true;
      table.gathered.push_back(fd);
    }
  } catch (const std::bad_alloc&) {
    try {
      log_msg(4, "%s", LOG_FAILED_MALLOC);
    } catch (const std::bad_alloc&) {
    }
  }
}

void SocketTable::flush_output() {
  State& table = *state_;
  if (table.with_pending.empty()) return;
  std::vector<int> order;
  order.reserve(table.with_pending.size());
  for (const auto& [seq, fd] : table.with_pending) order.push_back(fd);
  for (int fd : order) {
    if (SocketEntry* e = table.find(fd)) table.write_queued(*e);
  }
}

void SocketTable::Tsend(int fd, std::string_view text) {
  std::string cut;
  if (text.size() > SEND_CUT) {
    // A cut message keeps its closing 0xFF so it cannot merge with the next one.
    const bool framed = text.back() == MESSAGE_END;
    cut.assign(text.substr(0, framed ? SEND_CUT - 1 : SEND_CUT));
    if (framed) cut.push_back(MESSAGE_END);
    text = cut;
  }
  send_text(fd, text);
  if (text.size() >= SEND_LOG_MIN) {
    log_msg(10, "Tprintf(%d): %.*s\n", fd, static_cast<int>(text.size()), text.data());
  }
}

void SocketTable::Tprintf(int fd, const char* format, ...) {
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  const std::string_view text = buffer.format(format, args);
  va_end(args);
  Tsend(fd, text);
}

void SocketTable::kill(int fd) {
  State& table = *state_;
  SocketEntry* e = table.find(fd);
  if (e == nullptr || e->killed) return;
  e->killed = true;
  table.ready.erase({e->seq, fd});
  if (table.in_pass) {
    table.killed.push_back(fd);
    return;
  }
  flush_output();
  table.shut_down(*e);
}

void SocketTable::release(int fd) {
  State& table = *state_;
  SocketEntry* e = table.find(fd);
  if (e == nullptr || e->released) return;
  e->released = true;
  e->owner = nullptr;
  if (!e->killed) {
    e->killed = true;
    table.ready.erase({e->seq, fd});
  }
  if (table.in_pass) {
    table.released.push_back(fd);
    return;
  }
  flush_output();
  table.close_entry(*e);
}

void SocketTable::set_owner(int fd, void* owner) {
  if (SocketEntry* e = state_->find(fd); e != nullptr && !e->released) e->owner = owner;
}

void* SocketTable::owner(int fd) const {
  const SocketEntry* e = state_->find(fd);
  return e == nullptr ? nullptr : e->owner;
}

SocketTable::SocketTable() : state_(std::make_unique<State>()) {}

SocketTable::~SocketTable() {
  for (auto& e : state_->by_fd) {
    if (e) ::close(e->fd);
  }
  if (state_->epoll_fd >= 0) ::close(state_->epoll_fd);
}

Socket::Socket(Socket&& other) noexcept : table_(other.table_), fd_(other.fd_) {
  other.table_ = nullptr;
  other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    reset();
    table_ = other.table_;
    fd_ = other.fd_;
    other.table_ = nullptr;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::reset() {
  if (table_ != nullptr) table_->release(fd_);
  table_ = nullptr;
  fd_ = -1;
}

void Tsend(const Socket& socket, std::string_view text) {
  if (SocketTable* table = socket.table()) table->Tsend(socket.fd(), text);
}

void Tprintf(const Socket& socket, const char* format, ...) {
  SocketTable* table = socket.table();
  if (table == nullptr) return;
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  const std::string_view text = buffer.format(format, args);
  va_end(args);
  table->Tsend(socket.fd(), text);
}

void kill_socket(const Socket& socket) {
  if (SocketTable* table = socket.table()) table->kill(socket.fd());
}
void SocketTable::watch_input(int fd, bool watched) {
  State& table = *state_;
  SocketEntry* e = table.find(fd);
  if (e == nullptr || e->killed || e->in_epoll == watched) return;
  e->in_epoll = watched;
  if (!watched) {
    ::epoll_ctl(table.epoll_instance(), EPOLL_CTL_DEL, fd, nullptr);
    table.ready.erase({e->seq, fd});
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | (e->wants_writable ? EPOLLOUT : 0u);
  event.data.fd = fd;
  ::epoll_ctl(table.epoll_instance(), EPOLL_CTL_ADD, fd, &event);
  table.note_line_state(*e);
}

void SocketTable::watch_external(int fd, bool readable, bool writable) {
  State& table = *state_;
  if (fd < 0) return;
  const bool known = table.external.count(fd) != 0;
  if (!readable && !writable) {
    if (!known) return;
    ::epoll_ctl(table.epoll_instance(), EPOLL_CTL_DEL, fd, nullptr);
    table.external.erase(fd);
    return;
  }
  epoll_event event{};
  event.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
  event.data.fd = fd;
  ::epoll_ctl(table.epoll_instance(), known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
  table.external.insert(fd);
}

std::vector<ExternalEvent> SocketTable::take_external_events() {
  State& table = *state_;
  std::vector<ExternalEvent> events;
  events.swap(table.external_events);
  return events;
}

std::size_t SocketTable::size() const { return state_->count; }

bool SocketTable::registered(int fd) const {
  const SocketEntry* e = state_->find(fd);
  return e != nullptr && !e->killed;
}

std::size_t SocketTable::pending_output_size(int fd) const {
  const SocketEntry* e = state_->find(fd);
  return e == nullptr ? 0 : e->unsent();
}

std::uint64_t SocketTable::write_calls() const { return state_->write_calls; }
