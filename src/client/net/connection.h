// The client's TCP connection to a server: connecting by host name, sending whole
// messages, and cutting what arrives into messages by the framing in use (game
// messages at 0xFF; the pre-login listing at a line feed or 0xFF). Owns its descriptor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/line_splitter.h"

namespace client {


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
  // The next complete message, without its end byte.
  std::optional<std::string> next_line() { return input_.next(); }
  void set_framing(Framing framing) { input_.set_framing(framing); }

 private:
  int fd_ = -1;
  LineSplitter input_;
};

}  // namespace client
