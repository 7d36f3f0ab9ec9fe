// Reference relay for the capacity benchmark: what the least a game server has to do
// costs on this machine. It groups connections into rooms of six in the order they
// arrive and passes every 0xFF-terminated message on to the room, with no game logic.
// Same fan-out as the game server: "lvl" to every member, the sender included, anything
// else to the other members. A connection's first message is taken for its login and
// answered with its place ("playernum <n>"), which costs the same round trip as a real
// login. Output is gathered during a pass and written once per socket at its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update_wire.h"

namespace {

using bench::ROOM_SIZE;
using bench::TERMINATOR;

constexpr int DEFAULT_RELAY_PORT = 31459;
// The kernel queue for connections not yet accepted is as long as the system allows, since many
// clients may connect at nearly the same time.
constexpr int LISTEN_BACKLOG = SOMAXCONN;
constexpr int MAX_EVENTS = 1024;
constexpr std::size_t READ_CHUNK = 64 * 1024;
// At most 4 x 64 KiB = 256 KiB is taken from one peer per event, so a busy sender cannot hold up
// the others. The epoll set is level-triggered, so what is left is reported again in the next
// pass.
constexpr int READS_PER_EVENT = 4;
constexpr std::size_t MAX_MESSAGE = 64 * 1024;         // longer input without 0xFF is dropped
constexpr std::size_t MAX_PENDING = 64u << 20;         // a peer this far behind is cut off
constexpr std::string_view ALL_MEMBERS_WORD = "lvl ";  // relayed to the sender as well
// Stands in the event's u32 where peers carry their descriptor. Descriptors are non-negative ints,
// so none can equal it.
constexpr std::uint32_t LISTENER_TAG = UINT32_MAX;

const char* const USAGE =
    "Usage: relay [--port N] [--bind ADDR]\n"
    "\n"
    "Minimal fan-out relay, the reference of the capacity benchmark. Answers the first\n"
    "message of each connection (the login line, unread) with its place, \"playernum <n>\",\n"
    "grouping connections into rooms of six in that order, and relays every later\n"
    "0xFF-terminated message to the room: \"lvl\" messages to every member, all others to\n"
    "the other members. No game. Runs until SIGTERM or SIGINT.\n"
    "\n"
    "  --port N      port to listen on (default 31459)\n"
    "  --bind ADDR   IPv4 address to listen on (default 127.0.0.1)\n"
    "  -h, --help    this text\n";

// Set in the signal handler and read by run's loop; volatile sig_atomic_t is a type a handler may
// write.
volatile sig_atomic_t stop_requested = 0;
extern "C" void request_stop(int) { stop_requested = 1; }

// One connection. Relay::peers_ owns it, while rooms_ and dirty_ hold bare pointers, so it is
// freed in end_of_pass, once both have let go of it. The destructor closes the descriptor, so
// until then the kernel cannot give the same number to a new connection.
struct Peer {
  int fd = -1;
  std::size_t room = 0;
  bool placed = false;  // has sent its first message and holds a place
  bool closed = false;
  bool dirty = false;  // has output gathered in this pass
  bool wants_write = false;
  std::string input;   // bytes after the last complete message
  std::string output;  // not yet written
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
};

class Relay {
 public:
  // Takes ownership of both descriptors; the destructor closes them, and a copy would close them a
  // second time.
  Relay(int listen_fd, int epoll_fd) : listen_fd_(listen_fd), epoll_fd_(epoll_fd) {}
  ~Relay() {
    ::close(listen_fd_);
    ::close(epoll_fd_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void run(const sigset_t& wait_mask);
  unsigned long long accepted() const { return accepted_; }
  unsigned long long relayed() const { return relayed_; }

 private:
  void accept_all();
  void place(Peer& peer);
  void read_from(Peer& peer);
  void relay_message(Peer& from, std::string_view message_with_terminator);
  void queue(Peer& to, std::string_view bytes);
  void write_out(Peer& peer);
  void set_write_interest(Peer& peer, bool on);
  void close_peer(Peer& peer);
  void end_of_pass();

  int listen_fd_;
  int epoll_fd_;
  std::vector<std::unique_ptr<Peer>> peers_;  // by descriptor
  // A null slot is one not yet filled or one whose peer has left. Rooms stay in the list, so
  // Peer::room remains a valid index.
  std::vector<std::array<Peer*, ROOM_SIZE>> rooms_;
  std::vector<Peer*> dirty_;
  std::vector<int> closed_fds_;
  unsigned long long accepted_ = 0;
  // Places handed out so far. It does not fall when a peer leaves, so a vacated slot is not given
  // out again.
  unsigned long long placed_ = 0;
  // Counts copies, not incoming messages: in a full room one "lvl" message adds 6 and any other
  // adds 5.
  unsigned long long relayed_ = 0;
  std::vector<char> read_buffer_ = std::vector<char>(READ_CHUNK);
};

// Each round of the loop is one pass: wait, read from the ready peers while gathering output, then
// let end_of_pass write and free.
void Relay::run(const sigset_t& wait_mask) {
  std::vector<epoll_event> events(MAX_EVENTS);
  while (!stop_requested) {
    // The wait mask is in force only during this call. A stop signal then ends the wait with
    // EINTR, and the loop condition sees stop_requested.
    const int n = ::epoll_pwait(epoll_fd_, events.data(), MAX_EVENTS, -1, &wait_mask);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("relay: epoll_pwait");
      return;
    }
    for (int i = 0; i < n; ++i) {
      const epoll_event& event = events[static_cast<std::size_t>(i)];
      if (event.data.u32 == LISTENER_TAG) {
        accept_all();
        continue;
      }
      Peer* peer = peers_[event.data.u32].get();
      if (peer == nullptr || peer->closed) continue;
      // Errors and hang-ups go through the read as well, because recv then reports the failure or
      // the end of the stream and the peer is closed in one place.
      if (event.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) read_from(*peer);
      // The read may just have closed the peer, hence the second look at closed.
      if (!peer->closed && (event.events & EPOLLOUT)) write_out(*peer);
    }
    end_of_pass();
  }
}

void Relay::accept_all() {
  // Takes connections until the queue is empty (EAGAIN), which the non-blocking listener makes
  // possible. A connection aborted before it was accepted is skipped.
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::perror("relay: accept");
      return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (static_cast<std::size_t>(fd) >= peers_.size())
      peers_.resize(static_cast<std::size_t>(fd) + 1);
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    ++accepted_;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(fd);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    // The entry is empty here: a number comes back from the kernel only after the earlier Peer was
    // destroyed and its descriptor closed.
    peers_[static_cast<std::size_t>(fd)] = std::move(peer);
  }
}

// Gives the peer the next place, counted in order of first messages, not of accepts. With placed_
// at 13 the slot is 13 % 6 = 1 and the room 13 / 6 = 2, so the answer is "playernum 2" in the
// third room.
void Relay::place(Peer& peer) {
  const std::size_t slot = placed_ % ROOM_SIZE;
  peer.room = placed_ / ROOM_SIZE;
  // Slot 0 opens a new room with six null members, so rooms_[peer.room] exists before it is
  // indexed.
  if (slot == 0) rooms_.push_back({});
  rooms_[peer.room][slot] = &peer;
  peer.placed = true;
  ++placed_;
  queue(peer, "playernum " + std::to_string(slot + 1) + TERMINATOR);
}

// Cuts the received bytes at each 0xFF and hands on whole messages, terminator included. An
// unfinished tail waits in peer.input for the next read.
void Relay::read_from(Peer& peer) {
  for (int i = 0; i < READS_PER_EVENT; ++i) {
    const ssize_t n = ::recv(peer.fd, read_buffer_.data(), read_buffer_.size(), 0);
    if (n == 0) {
      close_peer(peer);
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) close_peer(peer);
      return;
    }
    std::string_view data(read_buffer_.data(), static_cast<std::size_t>(n));
    while (!data.empty()) {
      const auto end = data.find(TERMINATOR);
      if (end == std::string_view::npos) {
        peer.input.append(data);
        // The connection stays open; only the gathered bytes are given up.
        if (peer.input.size() > MAX_MESSAGE) peer.input.clear();
        break;
      }
      // A message that lies wholly in the read buffer is passed on as a view, without a copy. The
      // other branch joins it to the tail kept from earlier reads.
      if (peer.input.empty()) {
        relay_message(peer, data.substr(0, end + 1));
      } else {
        peer.input.append(data.substr(0, end + 1));
        const std::string message = std::move(peer.input);
        peer.input.clear();
        relay_message(peer, message);
      }
      data.remove_prefix(end + 1);
    }
    // A read that did not fill the buffer has most likely emptied the socket, so the extra recv is
    // saved. Anything arriving later raises a new event.
    if (static_cast<std::size_t>(n) < read_buffer_.size()) return;
  }
}

void Relay::relay_message(Peer& from, std::string_view message) {
  if (!from.placed) {
    place(from);
    return;
  }
  // The word includes its blank, so "lvlx 1" does not count as a level message.
  const bool to_sender = message.starts_with(ALL_MEMBERS_WORD);
  for (Peer* member : rooms_[from.room]) {
    if (member == nullptr || member->closed || (member == &from && !to_sender)) continue;
    queue(*member, message);
    ++relayed_;
  }
}

// Only gathers: the dirty flag puts a peer on dirty_ once per pass however many messages it gets,
// and end_of_pass does the writing.
void Relay::queue(Peer& to, std::string_view bytes) {
  to.output.append(bytes);
  if (!to.dirty) {
    to.dirty = true;
    dirty_.push_back(&to);
  }
}

// Remembers the current setting so that the usual case, no change, costs no system call.
void Relay::set_write_interest(Peer& peer, bool on) {
  if (peer.wants_write == on) return;
  peer.wants_write = on;
  epoll_event event{};
  event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  event.data.u32 = static_cast<std::uint32_t>(peer.fd);
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, peer.fd, &event);
}

// Sends until the output is empty or the socket takes no more. Called from end_of_pass for new
// output and from run when a blocked socket can be written again.
void Relay::write_out(Peer& peer) {
  while (!peer.output.empty()) {
    const ssize_t n = ::send(peer.fd, peer.output.data(), peer.output.size(), MSG_NOSIGNAL);
    if (n > 0) {
      peer.output.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close_peer(peer);
    return;
  }
  // Checked after sending, so it measures what the peer has failed to take, not what one pass
  // gathered.
  if (peer.output.size() > MAX_PENDING) {
    close_peer(peer);
    return;
  }
  // EPOLLOUT is asked for only while something is left over; a writable socket would otherwise
  // wake every wait.
  set_write_interest(peer, !peer.output.empty());
}

// Takes the peer out of epoll and its room at once but leaves the object alive, since callers
// still hold references to it. The closed flag keeps the descriptor from being listed twice.
void Relay::close_peer(Peer& peer) {
  if (peer.closed) return;
  peer.closed = true;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, peer.fd, nullptr);
  if (peer.placed) {
    for (Peer*& member : rooms_[peer.room]) {
      if (member == &peer) member = nullptr;
    }
  }
  closed_fds_.push_back(peer.fd);
}

// Writes what the pass gathered, one call per socket, then frees the closed peers (never
// while a walk might still hold them).
void Relay::end_of_pass() {
  for (Peer* peer : dirty_) {
    peer->dirty = false;
    if (!peer->closed) write_out(*peer);
  }
  dirty_.clear();
  // Comes after the writes because a failed write closes its peer and adds to this list.
  for (int fd : closed_fds_) peers_[static_cast<std::size_t>(fd)].reset();
  closed_fds_.clear();
}

}  // namespace

int main(int argc, char** argv) {
  int port = DEFAULT_RELAY_PORT;
  std::string bind_address = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if ((arg == "--port" || arg == "--bind") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "--bind") {
        bind_address = value;
        continue;
      }
      // The whole value must be a number: "80x" stops at the x and "99999" fails the range check,
      // and both end in the error below.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error == std::errc{} && end == value.data() + value.size() && port > 0 && port < 65536) {
        continue;
      }
    }
    std::fprintf(stderr, "relay: bad option %s (see --help)\n", argv[i]);
    return 1;
  }

  // Every connection takes a descriptor, so the soft limit is raised to the hard one, as far as a
  // process may go without privileges.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, bind_address.c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "relay: not an IPv4 address: %s\n", bind_address.c_str());
    return 1;
  }
  const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, LISTEN_BACKLOG) != 0) {
    std::fprintf(stderr, "relay: cannot listen on %s:%d: %s\n", bind_address.c_str(), port,
                 std::strerror(errno));
    return 1;
  }
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = LISTENER_TAG;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &event);

  // The stop signals are blocked except while waiting, so a stop is never missed.
  struct sigaction action {};
  action.sa_handler = request_stop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  // Receives the mask in force before the block. The two stop signals are then removed from it, in
  // case the parent process had started the relay with them blocked.
  sigset_t wait_mask;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGTERM);
  ::sigaddset(&blocked, SIGINT);
  ::sigprocmask(SIG_BLOCK, &blocked, &wait_mask);
  ::sigdelset(&wait_mask, SIGTERM);
  ::sigdelset(&wait_mask, SIGINT);

  Relay relay(listen_fd, epoll_fd);
  // Printed once the socket is listening, and flushed because stdout is fully buffered when it is
  // a pipe or a file.
  std::printf("relay: listening on %s:%d, rooms of %d\n", bind_address.c_str(), port, ROOM_SIZE);
  std::fflush(stdout);
  relay.run(wait_mask);
  std::printf("relay: %llu connections accepted, %llu messages relayed\n", relay.accepted(),
              relay.relayed());
  return 0;
}
