// The socket table: every open connection of the server in table order (newest first).
// A connection is a descriptor with its transport (net/transport), its input framer
// (net/line_buffer) and its output (net/output_buffer). The table learns readiness from
// the poller, hands out at most one line per ready connection and pass, gathers the
// output of a pass and writes it once at the pass's end. Each registered descriptor is
// owned by one Socket handle, whose end closes it. What a message looks like (its cut,
// its log record) is the business of net/send, above the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/transport.h"

constexpr std::uint8_t SOCK_LISTENING = 1;

// A peer with more output waiting than the cap (set_pending_output_max, 1 MiB unless
// the settings say otherwise) has stopped reading: it is cut off like a lost
// connection, so one silent client cannot make the server grow without end.
constexpr std::size_t PENDING_OUTPUT_DEFAULT_MAX = std::size_t{1} << 20;
// Longest wait for readiness; it bounds the delay of the once-a-second timer.
constexpr int WAIT_MS = 1000;
// A follower's (a watcher's) output is written at most this often
// (SocketTable::write_after_others).
constexpr std::int64_t FOLLOWER_WRITE_INTERVAL_MS = 50;
// Followers written in one pass at most: when many are due at once, the rest go in the
// passes after it (which then wait for nothing), so players' input that arrives
// meanwhile is read between them instead of behind all of them.
constexpr std::size_t FOLLOWER_WRITES_PER_PASS = 2;

class SocketTable;

// The one owner of a registered descriptor. Its end (destruction or reset) closes the
// descriptor once everything queued for it is written: at once outside a pass, at the
// end of the pass inside one. Move-only.
class Socket {
 public:
  Socket() = default;
  Socket(SocketTable& table, int fd) : table_(&table), fd_(fd) {}
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  int fd() const { return fd_; }
  explicit operator bool() const { return table_ != nullptr; }
  SocketTable* table() const { return table_; }
  void reset();

 private:
  SocketTable* table_ = nullptr;
  int fd_ = -1;
};

struct ExternalEvent {
  int fd;
  bool readable;
  bool writable;
};

enum class Take { Line, Listener, Closed, Nothing };

class SocketTable {
 public:
  SocketTable();
  ~SocketTable();
  SocketTable(const SocketTable&) = delete;
  SocketTable& operator=(const SocketTable&) = delete;

  // Creates the entry at the head of the table and sets the socket options
  // (keep-alive on, lingering off, SO_REUSEADDR for a listener, non-blocking). The
  // connection carries the plain transport until set_transport gives it another.
  [[nodiscard]] Socket add(int fd, std::uint8_t flags);
  // Gives a connection its transport (null: the plain one).
  void set_transport(int fd, std::unique_ptr<Transport> transport);
  // What the sockets a listener accepts carry (null: the plain transport), and the
  // transport for the next socket that listener accepts.
  void set_accept_transport(int listen_fd, TransportFactory factory);
  std::unique_ptr<Transport> accepted_transport(int listen_fd) const;

  // A pass: between begin_pass and end_pass output is only gathered, and a killed
  // socket stays open (taking no more output) until its gathered output is written.
  // Outside a pass (start-up, shutdown, tests) output is written at once.
  void begin_pass();
  // Writes what the pass gathered, one write per socket, then shuts down the sockets
  // killed during the pass and closes those whose owner let them go.
  void end_pass();

  // Learns readiness: waits at most `max_wait_ms` (never more than WAIT_MS), and not
  // at all while a socket holds input to frame or output waits to be written. False
  // when the wait failed.
  bool wait_for_ready(int max_wait_ms = WAIT_MS);
  // The ready sockets in table order (newest first).
  std::vector<int> ready_sockets() const;
  // Serves one ready socket: a buffered line, else one piece of the stream (one read on
  // the plain transport) and its first line. Listener: a connection waits; Closed: end
  // of file, a read error, or the transport ended the connection.
  Take take_line(int fd, std::string& line);

  // Game-stream bytes for the peer, through its transport.
  void send_text(int fd, std::string_view text);
  // One write attempt for every socket with queued output.
  void flush_output();
  // Ends the connection after everything queued for it is written: at once outside a
  // pass (flushing every socket first), at the end of the pass inside one. The
  // descriptor stays open, reading and taking nothing, until its Socket ends.
  void kill(int fd, EndReason reason = EndReason::PeerLeft);

  // Who stands behind a socket (the layers above keep their record here); null when
  // nobody was set or the owner let go.
  void set_owner(int fd, void* owner);
  void* owner(int fd) const;

  // Makes the socket a follower (a watcher): its output is written at the end of a
  // pass after every other socket's, and at most once per FOLLOWER_WRITE_INTERVAL_MS;
  // what gathers meanwhile leaves in one write. So following costs those followed
  // one write per follower per interval at most, and never comes before their output.
  void write_after_others(int fd);
  // The followers' interval (tests that do not move the clock set 0: every pass).
  void set_follower_interval_ms(std::int64_t interval_ms);

  // The output cap per socket.
  void set_pending_output_max(std::size_t bytes);
  std::size_t pending_output_max() const;

  // Input of a registered socket watched or not: a socket not watched is never
  // reported ready and its bytes wait in the kernel (a connection whose admission is
  // not decided yet, a listener paused for want of descriptors), while its queued
  // output still goes as the peer makes room. Watching again reports a complete line
  // already buffered.
  void watch_input(int fd, bool watched);

  // Descriptors owned elsewhere (the resolver's sockets), watched in the same wait and
  // never read or written here: watch with neither readable nor writable to stop.
  void watch_external(int fd, bool readable, bool writable);
  // The external descriptors the last wait reported, once.
  std::vector<ExternalEvent> take_external_events();

  // Descriptors in the table (listener included), closed ones excepted.
  std::size_t size() const;
  // Registered and not killed.
  bool registered(int fd) const;
  std::size_t pending_output_size(int fd) const;
  // Total write calls made on sockets so far (tests count them).
  std::uint64_t write_calls() const;
  // Bytes read from and written to every socket so far (the metrics page).
  std::uint64_t bytes_read() const;
  std::uint64_t bytes_written() const;

  struct State;

 private:
  friend class Socket;
  // The owner lets go: closes after the last output, as kill describes.
  void release(int fd);

  std::unique_ptr<State> state_;
};
