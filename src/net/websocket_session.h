// One WebSocket connection's frames, through wslay's event API over buffers: bytes read
// from the peer go in, the payload of each complete binary message comes out (wslay
// parses the frames, checks text and answers pings; the session gathers a message's
// fragments in one string of its own, so a message cut into many tiny frames costs no
// more than its bytes); messages to send go in, the bytes to write come out. No socket is
// touched here, so the caller's own loop and output buffer stay in charge of I/O. Server
// role for the web port, client role for the test peers and the load generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

struct wslay_event_context;

// Close codes the server sends (RFC 6455, 7.4.1).
constexpr std::uint16_t WS_CLOSE_NORMAL = 1000;
constexpr std::uint16_t WS_CLOSE_GOING_AWAY = 1001;
constexpr std::uint16_t WS_CLOSE_PROTOCOL_ERROR = 1002;
constexpr std::uint16_t WS_CLOSE_UNSUPPORTED_DATA = 1003;
constexpr std::uint16_t WS_CLOSE_POLICY = 1008;
constexpr std::uint16_t WS_CLOSE_MESSAGE_TOO_BIG = 1009;
constexpr std::uint16_t WS_CLOSE_TRY_LATER = 1013;
// A close frame's payload is at most 125 bytes: the code's two, then the reason.
constexpr std::size_t WS_CLOSE_REASON_MAX = 123;

class WebSocketSession {
 public:
  enum class Role { SERVER, CLIENT };

  // `message_max`: the longest message taken; a longer one closes with 1009.
  WebSocketSession(Role role, std::size_t message_max);
  ~WebSocketSession();
  WebSocketSession(const WebSocketSession&) = delete;
  WebSocketSession& operator=(const WebSocketSession&) = delete;

  // Feeds bytes read from the peer and appends the payload of every complete binary
  // message to `payload`. A text message closes with 1003, a frame that breaks the
  // protocol (an unmasked frame from a client, reserved bits, a bad continuation) with
  // 1002; the session then reads nothing more. Pongs and close replies are queued.
  void receive(std::string_view bytes, std::string& payload);
  // From now on a text message's payload is taken like a binary one's (valid UTF-8 still
  // required): for a peer whose input is only dropped, whatever its kind.
  void take_text_too() { text_taken_ = true; }
  // Queues one binary message (nothing once a close is queued).
  void send(std::string_view payload);
  // Queues the same payload as frames of at most `fragment` bytes (a first binary frame
  // and continuations): how browsers send large messages. Test peers use it.
  void send_fragmented(std::string_view payload, std::size_t fragment);
  // Queues a ping with that payload (at most 125 bytes).
  void ping(std::string_view payload);
  // Queues a close frame with that code and reason (at most 123 bytes; nothing when one
  // is queued or sent already).
  void close(std::uint16_t code, std::string_view reason = {});
  // Appends the bytes of every queued frame to `out`.
  void take_output(std::string& out);

  // Whether a close frame has been sent (taken by take_output) / received.
  bool close_sent() const;
  bool close_received() const;
  // Nothing more will be read: a close arrived, or the session failed.
  bool reading_done() const;
  // The connection may end once its output is written: the close went out and no
  // reply can be expected (one came, or reading stopped).
  bool finished() const;
  // The code of the close frame received (0 when none came or it had no code).
  std::uint16_t close_code_received() const { return close_code_received_; }
  // The reason of the close frame received.
  const std::string& close_reason_received() const { return close_reason_received_; }
  // Frames other than binary messages' arrived: pongs seen (tests watch them).
  std::size_t pongs_received() const { return pongs_received_; }

 private:
  struct Fragmenter;
  struct Hooks;  // wslay's callbacks
  friend struct Hooks;

  // The data message being received is taken (binary, or text when text is taken too).
  bool keeps_message() const {
    return message_opcode_ == 0x2 || (message_opcode_ == 0x1 && text_taken_);
  }

  wslay_event_context* context_ = nullptr;
  std::string_view input_;           // bytes receive() has not handed to wslay yet
  std::string* payload_ = nullptr;  // where receive() puts message payloads
  std::string* output_ = nullptr;   // where take_output() puts frame bytes
  bool text_taken_ = false;
  bool failed_ = false;
  std::size_t message_max_;
  // The data message being received: its opcode, its bytes so far (kept only when they
  // will be taken) and its length so far; whether the frame being received is a control
  // frame (wslay keeps those itself).
  std::uint8_t message_opcode_ = 0;
  std::string message_;
  std::size_t message_length_ = 0;
  bool control_frame_ = false;
  std::uint16_t close_code_to_send_ = 0;  // close() waits for the queued messages
  std::string close_reason_to_send_;
  std::uint16_t close_code_received_ = 0;
  std::string close_reason_received_;
  std::size_t pongs_received_ = 0;
  std::deque<std::unique_ptr<Fragmenter>> fragmenters_;
};
