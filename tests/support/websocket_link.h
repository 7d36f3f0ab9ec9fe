// The test peers' side of a WebSocket, on wslay's client role and written apart from the
// server's own code, so the two sides cannot share a mistake: the opening handshake
// (the protocol's sample key, whose answer is known), binary messages out (masked, as a
// browser sends them, whole or in continuation frames) and the payload of the server's
// messages in, with pings answered and the close frame's code and reason kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct wslay_event_context;

namespace e2e {

constexpr int WEB_PORT = 31458;
// The protocol's sample key and the accept value it must be answered with.
inline constexpr const char* SAMPLE_WEBSOCKET_KEY = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr const char* SAMPLE_WEBSOCKET_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// An upgrade request for `path` with the sample key and the fields given (each ending
// in "\r\n").
std::string upgrade_request(const std::string& path = "/play", const std::string& fields = "");

class WebSocketLink {
 public:
  explicit WebSocketLink(int fd);
  ~WebSocketLink();
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  // One binary message (or frames of at most `fragment` bytes when it is not 0).
  void send(std::string_view payload, std::size_t fragment = 0);
  void close(std::uint16_t code);
  // Hands bytes read from the socket to wslay; message payloads go to `payload`.
  void receive(std::string_view bytes, std::string& payload);
  bool close_received() const;
  // The code of the server's close frame, 0 before one came.
  std::uint16_t close_code() const { return close_code_; }
  // The reason the server's close frame gave ("" when none).
  const std::string& close_reason() const { return close_reason_; }

  // The server's close frame is read off the bytes apart from wslay, whose status check
  // refuses codes registered after it was written (1012 to 1014: "try again later"
  // among them) and would report such a close as no close at all.
  void note_close_frames(std::string_view bytes);

 private:
  struct Hooks;
  void flush();

  int fd_;
  wslay_event_context* context_ = nullptr;
  std::string_view input_;
  std::string* payload_ = nullptr;
  std::uint16_t close_code_ = 0;
  std::string close_reason_;
  std::string frame_bytes_;  // the server's bytes from the start of a frame not yet whole
  std::string fragment_source_;
  std::size_t fragment_offset_ = 0;
  std::size_t fragment_size_ = 0;
};

}  // namespace e2e
