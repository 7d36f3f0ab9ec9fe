// The socket table: every open socket of the server in table order (newest first),
// with its input remainder and its queued output. It learns readiness from the
// kernel, hands out at most one line per ready socket and pass, gathers the output of
// a pass and writes it once at the pass's end. It speaks of descriptors only; each
// registered descriptor is owned by one Socket handle, whose end closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint8_t SOCK_LISTENING = 1;

constexpr std::size_t SEND_CUT = 1022;       // longest message Tprintf sends
constexpr std::size_t SEND_LOG_MIN = 4;      // shorter texts are not logged
// A peer with more output waiting than the cap (set_pending_output_max, 1 MiB unless
// the settings say otherwise) has stopped reading: it is cut off like a lost
// connection, so one silent client cannot make the server grow without end.
constexpr std::size_t PENDING_OUTPUT_DEFAULT_MAX = std::size_t{1} << 20;
// Longest wait for readiness; it bounds the delay of the once-a-second timer.
constexpr int WAIT_MS = 1000;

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
  // (keep-alive on, lingering off, SO_REUSEADDR for a listener, non-blocking).
  [[nodiscard]] Socket add(int fd, std::uint8_t flags);

  // A pass: between begin_pass and end_pass output is only gathered, and a killed
  // socket stays open (taking no more output) until its gathered output is written.
  // Outside a pass (start-up, shutdown, tests) output is written at once.
  void begin_pass();
  // Writes what the pass gathered, one write per socket, then shuts down the sockets
  // killed during the pass and closes those whose owner let them go.
  void end_pass();

  // Learns readiness: waits at most `max_wait_ms` (never more than WAIT_MS), and not
  // at all while a socket holds a complete buffered line or output waits to be
  // written. False when the wait failed.
  bool wait_for_ready(int max_wait_ms = WAIT_MS);
  // The ready sockets in table order (newest first).
  std::vector<int> ready_sockets() const;
  // Serves one ready socket: a buffered line, else one read and its first line.
  // Listener: a connection waits; Closed: end of file or a read error.
  Take take_line(int fd, std::string& line);

  void send_text(int fd, std::string_view text);
  // One write attempt for every socket with queued output.
  void flush_output();
  // Formats (printf conventions), cuts to 1022 bytes keeping a final 0xFF, sends and
  // logs the text at level 10.
  void Tprintf(int fd, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The same for a text built elsewhere.
  void Tsend(int fd, std::string_view text);
  // Ends the connection after everything queued for it is written: at once outside a
  // pass (flushing every socket first), at the end of the pass inside one. The
  // descriptor stays open, reading and taking nothing, until its Socket ends.
  void kill(int fd);

  // Who stands behind a socket (the layers above keep their record here); null when
  // nobody was set or the owner let go.
  void set_owner(int fd, void* owner);
  void* owner(int fd) const;

  // The output cap per socket.
  void set_pending_output_max(std::size_t bytes) { pending_max_ = bytes; }
  std::size_t pending_output_max() const { return pending_max_; }

  // Input of a registered socket watched or not: a socket not watched is never
  // reported ready and its bytes wait in the kernel (a connection whose admission is
  // not decided yet, a listener paused for want of descriptors). Watching again
  // reports a complete line already buffered.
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

 private:
  friend class Socket;
  struct State;
  // The owner lets go: closes after the last output, as kill describes.
  void release(int fd);

  std::unique_ptr<State> state_;
  std::size_t pending_max_ = PENDING_OUTPUT_DEFAULT_MAX;
};

// Sending to and ending a connection through its handle (no-ops on an empty one).
void Tprintf(const Socket& socket, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Tsend(const Socket& socket, std::string_view text);
void kill_socket(const Socket& socket);
