// wslay's client role over a test's blocking socket.
#include "support/websocket_link.h"

#include <sys/socket.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace e2e {

// The fields stand right before the blank line that ends the request. A last field without its own
// line end would use that blank line up, and the request would stay unfinished.
std::string upgrade_request(const std::string& path, const std::string& fields) {
  return "GET " + path + " HTTP/1.1\r\nHost: lineblox.local:31458\r\nUpgrade: websocket\r\n" +
         "Connection: Upgrade\r\nSec-WebSocket-Key: " + SAMPLE_WEBSOCKET_KEY +
         "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://lineblox.local:31458\r\n" + fields +
         "\r\n";
}

// wslay calls back through plain function pointers, so these are static and get the link back from
// the `data` pointer given to the constructor's init call.
struct WebSocketLink::Hooks {
  static ssize_t recv(wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, int,
                      void* data) {
    auto& self = *static_cast<WebSocketLink*>(data);
    // Running out of input is reported as "would block", not as a failure, so wslay keeps a
    // half-read frame and goes on with it at the next receive().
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
    auto& self = *static_cast<WebSocketLink*>(data);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would end
    // the whole test process. A short count is fine: wslay offers the rest again.
    const ssize_t n = ::send(self.fd_, bytes, len, MSG_NOSIGNAL);
    if (n <= 0) {
      wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    return n;
  }
  // The protocol requires a client to mask its frames, and wslay asks here for the key. One
  // generator, seeded once, serves all links.
  static int genmask(wslay_event_context_ptr, std::uint8_t* buf, std::size_t len, void*) {
    static std::mt19937 random(std::random_device{}());
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(random());
    return 0;
  }
  static void message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                      void* data) {
    auto& self = *static_cast<WebSocketLink*>(data);
    // Control frames and text messages arrive here too and are left out of the payload. payload_
    // is set only while receive() runs.
    if (arg->opcode == WSLAY_BINARY_FRAME && self.payload_ != nullptr) {
      self.payload_->append(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
    }
  }
  static ssize_t fragment(wslay_event_context_ptr, std::uint8_t* buf, std::size_t len,
                          const wslay_event_msg_source*, int* eof, void* data) {
    auto& self = *static_cast<WebSocketLink*>(data);
    // Each call hands over one frame's worth: 10 bytes with a fragment size of 4 go as 4, 4 and 2,
    // with eof set on the last. An empty payload sets eof at once.
    const std::size_t n = std::min({len, self.fragment_size_,
                                    self.fragment_source_.size() - self.fragment_offset_});
    std::memcpy(buf, self.fragment_source_.data() + self.fragment_offset_, n);
    self.fragment_offset_ += n;
    if (self.fragment_offset_ == self.fragment_source_.size()) *eof = 1;
    return static_cast<ssize_t>(n);
  }
};

WebSocketLink::WebSocketLink(int fd) : fd_(fd) {
  wslay_event_callbacks callbacks{};
  callbacks.recv_callback = &Hooks::recv;
  callbacks.send_callback = &Hooks::send;
  callbacks.genmask_callback = &Hooks::genmask;
  callbacks.on_msg_recv_callback = &Hooks::message;
  // The context keeps `this`, so the link must stay at its address; that is why it cannot be
  // copied.
  wslay_event_context_client_init(&context_, &callbacks, this);
}

WebSocketLink::~WebSocketLink() { wslay_event_context_free(context_); }

void WebSocketLink::flush() {
  while (wslay_event_want_write(context_)) {
    if (wslay_event_send(context_) != 0) return;
  }
}

void WebSocketLink::send(std::string_view payload, std::size_t fragment) {
  if (fragment == 0) {
    wslay_event_msg message{WSLAY_BINARY_FRAME, reinterpret_cast<const std::uint8_t*>(payload.data()),
                            payload.size()};
    wslay_event_queue_msg(context_, &message);
  } else {
    // wslay reads a fragmented message through the callback while flush() runs, so the bytes and
    // the position live in the link. There is room for one such message at a time.
    fragment_source_ = std::string(payload);
    fragment_offset_ = 0;
    fragment_size_ = fragment;
    wslay_event_fragmented_msg message{};
    message.opcode = WSLAY_BINARY_FRAME;
    message.read_callback = &Hooks::fragment;
    wslay_event_queue_fragmented_msg(context_, &message);
  }
  flush();
}

void WebSocketLink::close(std::uint16_t code) {
  wslay_event_queue_close(context_, code, nullptr, 0);
  flush();
}

void WebSocketLink::note_close_frames(std::string_view bytes) {
  // A read may end in the middle of a frame, so bytes are kept until the frame is whole.
  frame_bytes_.append(bytes);
  // The server's frames are never masked: two bytes, an extended length, the payload.
  for (;;) {
    if (frame_bytes_.size() < 2) return;
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(frame_bytes_[i]); };
    std::size_t header = 2;
    std::uint64_t length = byte(1) & 0x7f;
    if (length == 126) {
      header = 4;
      if (frame_bytes_.size() < header) return;
      // Lengths are big-endian: after 126, the bytes 0x01 0x2c mean 300, with the payload starting
      // at offset 4.
      length = (std::uint64_t{byte(2)} << 8) | byte(3);
    } else if (length == 127) {
      header = 10;
      if (frame_bytes_.size() < header) return;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
    }
    // The header is known to be there, so the subtraction cannot wrap, while header + length could
    // with a 64-bit length.
    if (frame_bytes_.size() - header < length) return;
    // Opcode 8 is a close. Its payload, if any, starts with a two-byte code: 0x03 0xf5 gives 1013,
    // and the rest is the reason. A close without a payload leaves the code at 0.
    if ((byte(0) & 0x0f) == 0x8 && length >= 2) {
      close_code_ = static_cast<std::uint16_t>((byte(header) << 8) | byte(header + 1));
      close_reason_ = frame_bytes_.substr(header + 2, static_cast<std::size_t>(length) - 2);
    }
    frame_bytes_.erase(0, header + static_cast<std::size_t>(length));
  }
}

void WebSocketLink::receive(std::string_view bytes, std::string& payload) {
  note_close_frames(bytes);
  // Both members borrow the caller's buffers for the length of the wslay call, during which the
  // hooks use them, and are cleared so that nothing dangles afterwards.
  input_ = bytes;
  payload_ = &payload;
  wslay_event_recv(context_);
  payload_ = nullptr;
  input_ = {};
  flush();  // pongs and the close reply
}

// This is wslay's own view, so it can stay false after a close whose code wslay refuses, although
// close_code() has it.
bool WebSocketLink::close_received() const { return wslay_event_get_close_received(context_); }

}  // namespace e2e
