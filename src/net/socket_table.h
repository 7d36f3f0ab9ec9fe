// The socket table: every open socket of the server in table order (newest first),
// with its input remainder and its queued output. It learns readiness from the
// kernel, hands out at most one line per ready socket and pass, gathers the output of
// a pass and writes it once at the pass's end. It speaks of descriptors only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint8_t SOCK_LISTENING = 1;

constexpr std::size_t SEND_CUT = 1022;       // longest message Tprintf sends
constexpr std::size_t SEND_LOG_MIN = 4;      // shorter texts are not logged
// A peer with this much output waiting has stopped reading: it is cut off like a
// lost connection, so one silent client cannot make the server grow without end.
constexpr std::size_t PENDING_OUTPUT_MAX = std::size_t{8} << 20;
// Longest wait for readiness; it bounds the delay of the once-a-second timer.
constexpr int WAIT_MS = 1000;

// Creates the entry at the head of the table and sets the socket options
// (keep-alive on, lingering off, SO_REUSEADDR for a listener, non-blocking).
void register_socket(int fd, std::uint8_t flags);

// A pass: between begin_pass and end_pass output is only gathered, and a killed
// socket stays open (taking no more output) until its gathered output is written.
// Outside a pass (start-up, shutdown, tests) output is written at once.
void begin_pass();
// Writes what the pass gathered, one write per socket, then closes the sockets
// killed during the pass.
void end_pass();

// Learns readiness: waits at most WAIT_MS, and not at all while a socket holds a
// complete buffered line or output waits to be written. False when the wait failed.
bool wait_for_ready();
// The ready sockets in table order (newest first).
std::vector<int> ready_sockets();

enum class Take { Line, Listener, Closed, Nothing };
// Serves one ready socket: a buffered line, else one read and its first line.
// Listener: a connection waits; Closed: end of file or a read error.
Take take_line(int fd, std::string& line);

void send_text(int fd, std::string_view text);
// One write attempt for every socket with queued output.
void flush_output();
// Formats (printf conventions), cuts to 1022 bytes keeping a final 0xFF, sends and
// logs the text at level 10.
void Tprintf(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a text built elsewhere.
void Tsend(int fd, std::string_view text);
// Closes the socket after everything queued for it is written: at once outside a
// pass (flushing every socket first), at the end of the pass inside one.
void kill_socket(int fd);

// Closes every socket and empties the table (start-up and tests).
void reset_socket_table();
// Registered and not killed.
bool socket_registered(int fd);
std::size_t pending_output_size(int fd);
// Total write calls made on sockets so far (tests count them).
std::uint64_t socket_write_calls();
