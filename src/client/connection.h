// The client's TCP connection to a server: connecting by host name, sending whole
// messages, and cutting what arrives into lines at 0xFF (game messages) or at a line
// feed (answers to the pre-login queries). Owns its descriptor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace client {

constexpr int DEFAULT_PORT = 31457;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to host:port; on failure `error` says why in words.
  bool open(const std::string& host, int port, std::string& error);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends all of `bytes`; false when the connection is gone.
  bool send(std::string_view bytes);
  // Reads what has arrived (call when the descriptor is readable); false at end of
  // file or on an error.
  bool read_available();
  // The next complete line, without its terminator.
  std::optional<std::string> next_line();

 private:
  int fd_ = -1;
  std::string input_;
};

}  // namespace client
