// wslay's event API with callbacks over memory: the receive callback hands wslay the
// bytes given to receive() and then reports "would block", the send callback appends to
// the output string and never blocks. So one receive() consumes everything given, and
// one take_output() drains every queued frame.
#include "net/websocket_session.h"

#include <sys/random.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// The room of the message string kept between messages.
constexpr std::size_t MESSAGE_ROOM_KEPT = 4096;
}  // namespace

struct WebSocketSession::Fragmenter {
  std::string payload;
  std::size_t offset = 0;
  std::size_t fragment = 0;
  bool done = false;  // wslay has taken the last byte
};

struct WebSocketSession::Hooks {
  static ssize_t recv(wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, int,
                      void* data) {
    auto& self = *static_cast<WebSocketSession*>(data);
    if (self.input_.empty()) {
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    const std::size_t n = std::min(len, self.input_.size());
    std::memcpy(buf, self.input_.data(), n);
    self.input_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

  static ssize_t send(wslay_event_context_ptr ctx, const std::uint8_t* bytes, std::size_t len,
                      int, void* data) {
    auto& self = *static_cast<WebSocketSession*>(data);
    if (self.output_ == nullptr) {  // only take_output sends
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    self.output_->append(reinterpret_cast<const char*>(bytes), len);
    return static_cast<ssize_t>(len);
  }

  // Masks of the client role: unpredictable, as the protocol asks of clients.
  static int genmask(wslay_event_context_ptr, std::uint8_t* buf, std::size_t len, void*) {
    std::size_t have = 0;
    while (have < len) {
      const ssize_t got = ::getrandom(buf + have, len - have, 0);
      if (got <= 0) return -1;
      have += static_cast<std::size_t>(got);
    }
    return 0;
  }

  // A data message's frames: the first starts the message, continuations add to it. The
  // length is checked here, across the fragments (wslay checks single frames only when
  // it does not buffer).
  static void frame_start(wslay_event_context_ptr ctx,
                          const wslay_event_on_frame_recv_start_arg* arg, void* data) {
    auto& self = *static_cast<WebSocketSession*>(data);
    self.control_frame_ = (arg->opcode & 0x8) != 0;
    if (self.control_frame_) return;
    if (arg->opcode != WSLAY_CONTINUATION_FRAME) {
      self.message_opcode_ = arg->opcode;
      self.message_.clear();
      self.message_length_ = 0;
    }
    if (arg->payload_length > self.message_max_ - self.message_length_) {
      wslay_event_queue_close(ctx, WS_CLOSE_MESSAGE_TOO_BIG, nullptr, 0);
      wslay_event_shutdown_read(ctx);
      return;
    }
    self.message_length_ += arg->payload_length;
  }

  static void frame_chunk(wslay_event_context_ptr ctx,
                          const wslay_event_on_frame_recv_chunk_arg* arg, void* data) {
    auto& self = *static_cast<WebSocketSession*>(data);
    if (self.control_frame_ || !wslay_event_get_read_enabled(ctx) || !self.keeps_message()) return;
    self.message_.append(reinterpret_cast<const char*>(arg->data), arg->data_length);
  }

  static void message(wslay_event_context_ptr ctx, const wslay_event_on_msg_recv_arg* arg,
                      void* data) {
    auto& self = *static_cast<WebSocketSession*>(data);
    switch (arg->opcode) {
      case WSLAY_BINARY_FRAME:
      case WSLAY_TEXT_FRAME:
        if (!wslay_event_get_read_enabled(ctx)) break;  // refused at a frame's start
        if (!self.keeps_message()) {
          // The game stream is bytes (0xFF ends every message): text cannot carry it.
          wslay_event_queue_close(ctx, WS_CLOSE_UNSUPPORTED_DATA, nullptr, 0);
          wslay_event_shutdown_read(ctx);
          break;
        }
        if (self.payload_ != nullptr) self.payload_->append(self.message_);
        // The next message's first frame starts it afresh; a large message's room is not
        // kept for the small ones after it.
        if (self.message_.capacity() > MESSAGE_ROOM_KEPT) std::string().swap(self.message_);
        break;
      case WSLAY_CONNECTION_CLOSE:
        self.close_code_received_ = arg->status_code;
        // The payload is the code's two bytes, then the reason.
        if (arg->msg_length > 2) {
          self.close_reason_received_.assign(reinterpret_cast<const char*>(arg->msg) + 2,
                                             arg->msg_length - 2);
        }
        break;
      case WSLAY_PONG:
        ++self.pongs_received_;
        break;
      default:
        break;
    }
  }

  static ssize_t fragment(wslay_event_context_ptr, std::uint8_t* buf, std::size_t len,
                          const wslay_event_msg_source* source, int* eof, void*) {
    auto& piece = *static_cast<Fragmenter*>(source->data);
    const std::size_t n =
        std::min({len, piece.fragment, piece.payload.size() - piece.offset});
    std::memcpy(buf, piece.payload.data() + piece.offset, n);
    piece.offset += n;
    if (piece.offset == piece.payload.size()) {
      *eof = 1;
      piece.done = true;
    }
    return static_cast<ssize_t>(n);
  }
};

WebSocketSession::WebSocketSession(Role role, std::size_t message_max) : message_max_(message_max) {
  wslay_event_callbacks callbacks{};
  callbacks.recv_callback = &Hooks::recv;
  callbacks.send_callback = &Hooks::send;
  callbacks.genmask_callback = &Hooks::genmask;
  callbacks.on_frame_recv_start_callback = &Hooks::frame_start;
  callbacks.on_frame_recv_chunk_callback = &Hooks::frame_chunk;
  callbacks.on_msg_recv_callback = &Hooks::message;
  const int made = role == Role::SERVER
                       ? wslay_event_context_server_init(&context_, &callbacks, this)
                       : wslay_event_context_client_init(&context_, &callbacks, this);
  if (made != 0) throw std::bad_alloc();
  // wslay would keep each frame of a message in an allocation of its own until the last
  // came: a message sent a byte a frame would hold a hundred times its size.
  wslay_event_config_set_no_buffering(context_, 1);
  wslay_event_config_set_max_recv_msg_length(context_, message_max);
}

WebSocketSession::~WebSocketSession() { wslay_event_context_free(context_); }

void WebSocketSession::receive(std::string_view bytes, std::string& payload) {
  if (failed_ || !wslay_event_get_read_enabled(context_)) return;
  input_ = bytes;
  payload_ = &payload;
  if (wslay_event_recv(context_) != 0) {
    failed_ = true;
    wslay_event_shutdown_read(context_);
  }
  payload_ = nullptr;
  input_ = {};
}

void WebSocketSession::send(std::string_view payload) {
  if (close_code_to_send_ != 0) return;
  wslay_event_msg message{};
  message.opcode = WSLAY_BINARY_FRAME;
  message.msg = reinterpret_cast<const std::uint8_t*>(payload.data());
  message.msg_length = payload.size();
  wslay_event_queue_msg(context_, &message);
}

void WebSocketSession::send_fragmented(std::string_view payload, std::size_t fragment) {
  while (!fragmenters_.empty() && fragmenters_.front()->done) fragmenters_.pop_front();
  auto piece = std::make_unique<Fragmenter>();
  piece->payload = std::string(payload);
  piece->fragment = std::max<std::size_t>(fragment, 1);
  wslay_event_fragmented_msg message{};
  message.opcode = WSLAY_BINARY_FRAME;
  message.source.data = piece.get();
  message.read_callback = &Hooks::fragment;
  if (wslay_event_queue_fragmented_msg(context_, &message) == 0) {
    fragmenters_.push_back(std::move(piece));
  }
}

void WebSocketSession::ping(std::string_view payload) {
  wslay_event_msg message{};
  message.opcode = WSLAY_PING;
  message.msg = reinterpret_cast<const std::uint8_t*>(payload.data());
  message.msg_length = payload.size();
  wslay_event_queue_msg(context_, &message);
}

void WebSocketSession::close(std::uint16_t code, std::string_view reason) {
  if (close_code_to_send_ == 0 && !wslay_event_get_close_sent(context_)) {
    close_code_to_send_ = code;
    close_reason_to_send_.assign(reason.substr(0, WS_CLOSE_REASON_MAX));
  }
}

void WebSocketSession::take_output(std::string& out) {
  if (failed_ && !wslay_event_get_write_enabled(context_)) return;
  output_ = &out;
  if (wslay_event_send(context_) != 0) failed_ = true;
  // wslay sends control frames before queued messages; a close asked for by the server
  // goes after them, so the last messages (a kick's reason) reach the peer.
  if (close_code_to_send_ != 0 && !failed_) {
    wslay_event_queue_close(
        context_, close_code_to_send_,
        reinterpret_cast<const std::uint8_t*>(close_reason_to_send_.data()),
        close_reason_to_send_.size());
    close_code_to_send_ = 0;
    if (wslay_event_send(context_) != 0) failed_ = true;
  }
  output_ = nullptr;
}

bool WebSocketSession::close_sent() const { return wslay_event_get_close_sent(context_) != 0; }

bool WebSocketSession::close_received() const {
  return wslay_event_get_close_received(context_) != 0;
}

bool WebSocketSession::reading_done() const {
  return failed_ || wslay_event_get_read_enabled(context_) == 0;
}

bool WebSocketSession::finished() const {
  if (failed_ && !wslay_event_want_write(context_)) return true;
  return close_sent() && reading_done();
}
