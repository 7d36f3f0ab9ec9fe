// Socket table, readiness, line input and gathered output. Table order (newest first)
// is a registration sequence number, so "first in table order" is the highest number.
// Readiness comes from the poller into an ordered ready set, so a pass costs O(log n)
// per socket it serves and never walks idle sockets. Output is gathered in one buffer
// per socket and written with one call; what the socket does not take is retried when
// the poller reports it writable.
#include "net/socket_table.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <queue>
#include <set>
#include <unordered_set>

#include "core/clock.h"
#include "core/log.h"
#include "net/line_buffer.h"
#include "net/output_buffer.h"
#include "net/poller.h"

namespace {

inline constexpr const char* LOG_STALLED = "Socket(%d): peer stopped reading - Closing\n";
// Logged (without a line end) when output cannot be queued for want of memory.
inline constexpr const char* LOG_FAILED_MALLOC = "*** FAILED MALLOC";

struct Connection {
  int fd = -1;
  std::uint8_t flags = 0;
  std::uint64_t seq = 0;
  LineBuffer input;
  // Stream pieces a transport delivered beyond the one framed at once, oldest first.
  std::vector<std::string> decoded;
  OutputBuffer output;
  std::unique_ptr<Transport> transport;  // null: the plain transport
  TransportFactory accept_as = nullptr;  // a listener: the transport of what it accepts
  bool gathered = false;         // in the list of sockets to write at the end of the pass
  bool follower = false;         // written after the others, and not too often (end_pass)
  std::int64_t last_written_ms = INT64_MIN / 2;  // a follower's last write at a pass's end
  bool wants_writable = false;   // the poller also watches for room to write
  bool killed = false;           // shuts down at the end of the pass
  bool input_watched = true;     // false while its input is not watched (its output still is)
  bool released = false;         // its owner let go: closes at the end of the pass
  void* owner = nullptr;

  Transport& carrier() const {
    return transport ? *transport : static_cast<Transport&>(PlainTransport::shared());
  }
  bool has_input() const { return input.has_line() || !decoded.empty(); }
};

struct FollowerDue {
  std::int64_t due_ms;
  std::uint64_t seq;
  int fd;
  auto operator<=>(const FollowerDue&) const = default;
};

using BySeq = std::set<std::pair<std::uint64_t, int>, std::greater<>>;  // newest first

void log_failed_malloc() {
  try {
    log_msg(4, "%s", LOG_FAILED_MALLOC);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

struct SocketTable::State {
  std::vector<std::unique_ptr<Connection>> by_fd;
  Poller poller;
  std::vector<PollEvent> events;  // of the last wait; kept to reuse its storage
  BySeq ready;           // reported readable and not yet read, or holding input to frame
  BySeq with_pending;    // output the socket did not take
  std::vector<int> gathered;  // sockets given output during this pass
  // Followers given output, by when it may be written: (time in ms, sequence, fd).
  std::priority_queue<FollowerDue, std::vector<FollowerDue>, std::greater<>> followers;
  std::int64_t follower_interval_ms = FOLLOWER_WRITE_INTERVAL_MS;
  std::vector<int> killed;    // sockets killed during this pass
  std::vector<int> released;  // sockets let go during this pass
  bool in_pass = false;
  std::uint64_t next_seq = 1;
  std::uint64_t write_calls = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  std::size_t count = 0;              // registered sockets
  std::size_t pending_max = PENDING_OUTPUT_DEFAULT_MAX;
  std::unordered_set<int> external;   // descriptors watched for someone else
  std::vector<ExternalEvent> external_events;

  Connection* find(int fd) const {
    if (fd < 0 || static_cast<std::size_t>(fd) >= by_fd.size()) return nullptr;
    return by_fd[fd].get();
  }

  void watch(Connection& c, bool writable);
  void note_input_state(Connection& c);
  void queue(Connection& c, std::string_view bytes);
  void write_queued(Connection& c);
  // Writes the followers whose time is at or before `until` (ms), `at_most` of them.
  void write_followers(std::int64_t until, std::size_t at_most);
  int wait_bound_ms(int max_wait_ms) const;
  // The one way output ends: the peer sees the end of file, what waits is dropped and
  // nothing is written again. The descriptor stays with its owner.
  void shut_down(Connection& c);
  void stop_watching(Connection& c);
  void close_entry(Connection& c);
};

namespace {

// A transport's view of its connection during one call.
class ConnectionIo final : public TransportIo {
 public:
  // `first`: where the first piece delivered is framed at once (null: every piece waits).
  ConnectionIo(SocketTable::State& table, Connection& c, std::optional<std::string>* first)
      : table_(table), c_(c), first_(first) {}

  ssize_t read(char* buffer, std::size_t size) override {
    const ssize_t n = ::read(c_.fd, buffer, size);
    if (n > 0) table_.bytes_read += static_cast<std::size_t>(n);
    return n;
  }
  void write(std::string_view bytes) override { table_.queue(c_, bytes); }
  void deliver(std::string_view stream_bytes) override {
    if (first_ != nullptr && !framed_ && c_.decoded.empty()) {
      *first_ = c_.input.take_chunk(stream_bytes);
      framed_ = true;
      return;
    }
    if (!stream_bytes.empty()) c_.decoded.emplace_back(stream_bytes);
  }

 private:
  SocketTable::State& table_;
  Connection& c_;
  std::optional<std::string>* first_;
  bool framed_ = false;
};

}  // namespace

void SocketTable::State::watch(Connection& c, bool writable) {
  c.wants_writable = writable;
  poller.watch(c.fd, c.input_watched, writable && !c.killed);
}

void SocketTable::State::note_input_state(Connection& c) {
  if (c.has_input()) {
    ready.emplace(c.seq, c.fd);
  } else {
    ready.erase({c.seq, c.fd});
  }
}

// Output to a peer that does not read is kept up to the cap, so it is here that
// memory can run out: the bytes that cannot be stored are dropped and the server goes
// on.
void SocketTable::State::queue(Connection& c, std::string_view bytes) {
  if (bytes.empty() || c.output.is_shut()) return;
  if (!in_pass && c.output.empty()) {
    // Nothing queued and no pass to gather for: write now, queue only the rest.
    ++write_calls;
    const ssize_t n = ::write(c.fd, bytes.data(), bytes.size());
    const std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
    bytes_written += done;
    if (done == bytes.size()) return;
    if (c.output.append(bytes.substr(done), pending_max) != OutputBuffer::Append::Queued) {
      log_failed_malloc();
      return;
    }
    with_pending.emplace(c.seq, c.fd);
    if (!c.wants_writable) watch(c, true);
    return;
  }
  switch (c.output.append(bytes, pending_max)) {
    case OutputBuffer::Append::Queued:
      break;
    case OutputBuffer::Append::OverCap:
      // Its next read reports end of file and the usual departure follows.
      shut_down(c);
      log_msg(4, LOG_STALLED, c.fd);
      return;
    case OutputBuffer::Append::NoMemory:
      log_failed_malloc();
      return;
    case OutputBuffer::Append::Shut:
      return;
  }
  if (!in_pass) {
    write_queued(c);
  } else if (!c.gathered) {
    c.gathered = true;
    if (c.follower) {
      const std::int64_t now = now_millis();
      const std::int64_t due = std::min(now, c.last_written_ms) + follower_interval_ms;
      followers.push({std::max(now, due), c.seq, c.fd});
    } else {
      gathered.push_back(c.fd);
    }
  }
}

// One write call with everything queued. Output to a peer that is gone (a reset, a
// broken pipe) can never be delivered and is dropped, so nothing waits on it.
void SocketTable::State::write_queued(Connection& c) {
  if (c.output.empty()) {
    if (c.wants_writable) watch(c, false);  // emptied by a cut: room to write means nothing
    return;
  }
  ++write_calls;
  const std::string_view pending = c.output.pending();
  const ssize_t n = ::write(c.fd, pending.data(), pending.size());
  const bool gone = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
                    errno != EINTR && errno != ENOBUFS && errno != ENOMEM;
  c.output.consume(gone ? pending.size() : n > 0 ? static_cast<std::size_t>(n) : 0);
  bytes_written += n > 0 ? static_cast<std::size_t>(n) : 0;
  if (c.output.empty()) {
    with_pending.erase({c.seq, c.fd});
    if (c.wants_writable) watch(c, false);
    return;
  }
  with_pending.emplace(c.seq, c.fd);
  if (!c.wants_writable && !c.killed) watch(c, true);
}

void SocketTable::State::shut_down(Connection& c) {
  ::shutdown(c.fd, SHUT_RDWR);
  c.output.shut();
  with_pending.erase({c.seq, c.fd});
}

void SocketTable::State::stop_watching(Connection& c) {
  poller.unwatch(c.fd);
  c.input_watched = false;
  c.wants_writable = false;
}

void SocketTable::State::close_entry(Connection& c) {
  const int fd = c.fd;
  ready.erase({c.seq, fd});
  with_pending.erase({c.seq, fd});
  poller.unwatch(fd);
  ::close(fd);
  by_fd[fd].reset();
  --count;
}

Socket SocketTable::add(int fd, std::uint8_t flags) {
  if (fd < 0) return {};
  State& table = *state_;
  if (static_cast<std::size_t>(fd) >= table.by_fd.size()) table.by_fd.resize(fd + 1);
  auto entry = std::make_unique<Connection>();
  entry->fd = fd;
  entry->flags = flags;
  entry->seq = table.next_seq++;
  table.poller.watch(fd, true, false);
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

void SocketTable::set_transport(int fd, std::unique_ptr<Transport> transport) {
  if (Connection* c = state_->find(fd)) c->transport = std::move(transport);
}

void SocketTable::set_accept_transport(int listen_fd, TransportFactory factory) {
  if (Connection* c = state_->find(listen_fd)) c->accept_as = factory;
}

std::unique_ptr<Transport> SocketTable::accepted_transport(int listen_fd) const {
  const Connection* c = state_->find(listen_fd);
  return c != nullptr && c->accept_as != nullptr ? c->accept_as() : nullptr;
}

void SocketTable::begin_pass() { state_->in_pass = true; }

// Followers (watchers) get their output after everybody else's, and at most once per
// follower_interval_ms: what gathers meanwhile leaves in one write, a few followers
// per pass as their times come, so they never hold up the players they follow.
void SocketTable::State::write_followers(std::int64_t until, std::size_t at_most) {
  if (followers.empty()) return;
  const std::int64_t now = now_millis();
  std::size_t written = 0;
  while (!followers.empty() && followers.top().due_ms <= until && written < at_most) {
    const FollowerDue next = followers.top();
    followers.pop();
    Connection* c = find(next.fd);
    // An entry of a connection since closed (its number may be someone's else now).
    if (c == nullptr || c->seq != next.seq || !c->gathered) continue;
    c->gathered = false;
    c->last_written_ms = now;
    write_queued(*c);
    ++written;
  }
}

// How long a wait may last so the next follower is written on time.
int SocketTable::State::wait_bound_ms(int max_wait_ms) const {
  if (followers.empty()) return max_wait_ms;
  const std::int64_t until = followers.top().due_ms - now_millis();
  return static_cast<int>(std::clamp<std::int64_t>(until, 0, max_wait_ms));
}

void SocketTable::end_pass() {
  State& table = *state_;
  std::vector<int> gathered;
  gathered.swap(table.gathered);
  for (int fd : gathered) {
    Connection* c = table.find(fd);
    if (c == nullptr) continue;
    c->gathered = false;
    table.write_queued(*c);
  }
  table.write_followers(now_millis(), FOLLOWER_WRITES_PER_PASS);
  std::vector<int> killed;
  killed.swap(table.killed);
  for (int fd : killed) {
    Connection* c = table.find(fd);
    if (c == nullptr) continue;
    c->gathered = false;
    table.write_queued(*c);  // a last attempt for output queued before this pass
    table.shut_down(*c);
    table.stop_watching(*c);
  }
  std::vector<int> released;
  released.swap(table.released);
  for (int fd : released) {
    Connection* c = table.find(fd);
    if (c == nullptr) continue;
    c->gathered = false;
    table.write_queued(*c);
    table.close_entry(*c);
  }
  table.in_pass = false;
}

bool SocketTable::wait_for_ready(int max_wait_ms) {
  State& table = *state_;
  const bool busy = !table.ready.empty() || !table.gathered.empty() || !table.killed.empty() ||
                    !table.released.empty();
  const int wait_ms = busy ? 0 : table.wait_bound_ms(std::clamp(max_wait_ms, 0, WAIT_MS));
  if (!table.poller.wait(wait_ms, table.events)) return false;
  for (const PollEvent& event : table.events) {
    if (table.external.count(event.fd) != 0) {
      table.external_events.push_back(
          {event.fd, event.readable || event.failed, event.writable || event.failed});
      continue;
    }
    Connection* c = table.find(event.fd);
    if (c == nullptr || c->killed) continue;
    // A hang-up is the only input event of a socket whose input is not watched.
    if (event.writable || event.failed || (event.readable && !c->input_watched)) {
      table.write_queued(*c);
    }
    if ((event.readable || event.failed) && c->input_watched) table.ready.emplace(c->seq, c->fd);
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
  Connection* c = table.find(fd);
  if (c == nullptr || c->killed) return Take::Nothing;
  if (c->flags & SOCK_LISTENING) {
    table.ready.erase({c->seq, fd});
    return Take::Listener;
  }
  if (c->input.has_line()) {
    line = c->input.take_buffered_line();
    table.note_input_state(*c);
    return Take::Line;
  }

  std::optional<std::string> taken;
  if (!c->decoded.empty()) {
    taken = c->input.take_chunk(c->decoded.front());
    c->decoded.erase(c->decoded.begin());
  } else {
    ConnectionIo io(table, *c, &taken);
    switch (c->carrier().on_readable(io)) {
      case Transport::Read::Some:
        break;
      case Transport::Read::Nothing:
        table.ready.erase({c->seq, fd});
        return Take::Nothing;
      case Transport::Read::Closed:
        table.ready.erase({c->seq, fd});
        return Take::Closed;
    }
  }
  table.note_input_state(*c);
  if (!taken) return Take::Nothing;
  line = std::move(*taken);
  return Take::Line;
}

void SocketTable::send_text(int fd, std::string_view text) {
  State& table = *state_;
  Connection* c = table.find(fd);
  if (c == nullptr || text.empty() || c->killed || c->output.is_shut()) return;
  ConnectionIo io(table, *c, nullptr);
  c->carrier().send(text, io);
}

void SocketTable::flush_output() {
  State& table = *state_;
  // Followers' held output too: whatever their time, it goes before any end.
  table.write_followers(INT64_MAX, SIZE_MAX);
  if (table.with_pending.empty()) return;
  std::vector<int> order;
  order.reserve(table.with_pending.size());
  for (const auto& [seq, fd] : table.with_pending) order.push_back(fd);
  for (int fd : order) {
    if (Connection* c = table.find(fd)) table.write_queued(*c);
  }
}

void SocketTable::kill(int fd, EndReason reason) {
  State& table = *state_;
  Connection* c = table.find(fd);
  if (c == nullptr || c->killed) return;
  if (!c->output.is_shut()) {
    ConnectionIo io(table, *c, nullptr);
    c->carrier().on_end(reason, io);
  }
  c->killed = true;
  table.ready.erase({c->seq, fd});
  if (table.in_pass) {
    table.killed.push_back(fd);
    return;
  }
  flush_output();
  table.shut_down(*c);
  table.stop_watching(*c);
}

void SocketTable::release(int fd) {
  State& table = *state_;
  Connection* c = table.find(fd);
  if (c == nullptr || c->released) return;
  c->released = true;
  c->owner = nullptr;
  if (!c->killed) {
    if (!c->output.is_shut()) {
      ConnectionIo io(table, *c, nullptr);
      c->carrier().on_end(EndReason::Refused, io);
    }
    c->killed = true;
    table.ready.erase({c->seq, fd});
  }
  if (table.in_pass) {
    table.released.push_back(fd);
    return;
  }
  flush_output();
  table.close_entry(*c);
}

void SocketTable::set_owner(int fd, void* owner) {
  if (Connection* c = state_->find(fd); c != nullptr && !c->released) c->owner = owner;
}

void SocketTable::write_after_others(int fd) {
  if (Connection* c = state_->find(fd)) c->follower = true;
}

void SocketTable::set_follower_interval_ms(std::int64_t interval_ms) {
  state_->follower_interval_ms = std::max<std::int64_t>(interval_ms, 0);
}

void* SocketTable::owner(int fd) const {
  const Connection* c = state_->find(fd);
  return c == nullptr ? nullptr : c->owner;
}

void SocketTable::set_pending_output_max(std::size_t bytes) { state_->pending_max = bytes; }
std::size_t SocketTable::pending_output_max() const { return state_->pending_max; }

void SocketTable::watch_input(int fd, bool watched) {
  State& table = *state_;
  Connection* c = table.find(fd);
  if (c == nullptr || c->killed || c->input_watched == watched) return;
  c->input_watched = watched;
  // Room to write stays watched either way: an answer still being written goes on
  // after its connection's input is done with.
  table.poller.watch(fd, watched, c->wants_writable);
  if (!watched) {
    table.ready.erase({c->seq, fd});
    return;
  }
  table.note_input_state(*c);
}

void SocketTable::watch_external(int fd, bool readable, bool writable) {
  State& table = *state_;
  if (fd < 0) return;
  if (!readable && !writable) {
    if (table.external.erase(fd) != 0) table.poller.unwatch(fd);
    return;
  }
  table.poller.watch(fd, readable, writable);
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
  const Connection* c = state_->find(fd);
  return c != nullptr && !c->killed;
}

std::size_t SocketTable::pending_output_size(int fd) const {
  const Connection* c = state_->find(fd);
  return c == nullptr ? 0 : c->output.size();
}

std::uint64_t SocketTable::write_calls() const { return state_->write_calls; }
std::uint64_t SocketTable::bytes_read() const { return state_->bytes_read; }
std::uint64_t SocketTable::bytes_written() const { return state_->bytes_written; }

SocketTable::SocketTable() : state_(std::make_unique<State>()) {}

SocketTable::~SocketTable() {
  for (auto& c : state_->by_fd) {
    if (c) ::close(c->fd);
  }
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
