/*
 * Builds the HTTP request that asks to watch a channel and decodes what comes back: the head of
 * the answer, then WebSocket frames, then game messages ended by 0xFF. Received bytes go to feed
 * in pieces of any size. There feed_head checks the answer and opens the stream, take_frame
 * decodes one frame at a time from input_, and on_stream joins the payloads into messages for the
 * callback. Replies to pings and closes gather in output_ until take_output fetches them, which is
 * still needed after a close has ended the stream. Once the state is CLOSED or FAILED, feed
 * ignores further input.
 */
#include "watch_stream.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bench {

namespace {

// The fixed key of the load generator's upgrades and the accept value it must bring back.
constexpr std::string_view UPGRADE_KEY = "dGhlIHNhbXBsZSBub25jZQ==";
// The server derives this value from the key sent, so it must change whenever UPGRADE_KEY does.
constexpr std::string_view UPGRADE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
constexpr std::string_view HEAD_END = "\r\n\r\n";

constexpr char TERMINATOR_BYTE = '\xff';
constexpr std::string_view GREETING_HEAD = "pline 0 \x0c";
constexpr std::string_view GREETING_TAIL = "\x04 \x0chas joined channel #";

constexpr std::uint8_t OP_CONTINUATION = 0x0;
constexpr std::uint8_t OP_TEXT = 0x1;
constexpr std::uint8_t OP_BINARY = 0x2;
constexpr std::uint8_t OP_CLOSE = 0x8;
constexpr std::uint8_t OP_PING = 0x9;
constexpr std::uint8_t OP_PONG = 0xA;
constexpr std::uint8_t FIN = 0x80;
constexpr std::uint8_t RESERVED_BITS = 0x70;
constexpr std::uint8_t MASKED = 0x80;
constexpr std::size_t CONTROL_PAYLOAD_MAX = 125;

bool plain_url_char(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~';
}

// The cast matters: tolower is undefined for a negative char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether a line of `head` is "name: value" with that name (any letter case) and value.
bool has_header(std::string_view head, std::string_view name, std::string_view value) {
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    // The colon's position must equal the name's length, which also guarantees that the comparison
    // below stays inside the line.
    if (colon == std::string_view::npos || colon != name.size()) continue;
    if (!std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return lower(a) == lower(b); })) {
      continue;
    }
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest == value) return true;
  }
  return 0;
}

// Makes text from the server fit for a one-line reason: bytes outside visible ASCII and the blank
// become escapes, a line feed for example the four characters \x0a.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      static constexpr char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

// Percent-encodes the channel name, so "#1" is sent as "%231"; a bare '#' would end the query. The
// host is inserted as given.
std::string watch_request(std::string_view channel, std::string_view host) {
  std::string request = "GET /watch?channel=";
  for (const char c : channel) {
    const auto byte = static_cast<unsigned char>(c);
    if (plain_url_char(byte)) {
      request += c;
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      request += '%';
      request += HEX[byte >> 4];
      request += HEX[byte & 0xf];
    }
  }
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += UPGRADE_KEY;
  request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return request;
}

// Strips the fixed head, the nick and the fixed tail in turn; what remains is the channel name.
// The tail must follow the nick directly, so a greeting for "lb10" does not match "lb1". The
// result is a view into the message and lives no longer than it.
std::optional<std::string_view> greeting_channel(std::string_view message, std::string_view nick) {
  if (!message.starts_with(GREETING_HEAD)) return std::nullopt;
  message.remove_prefix(GREETING_HEAD.size());
  if (!message.starts_with(nick)) return std::nullopt;
  message.remove_prefix(nick.size());
  if (!message.starts_with(GREETING_TAIL)) return std::nullopt;
  message.remove_prefix(GREETING_TAIL.size());
  if (message.empty()) return std::nullopt;
  return message;
}

void WatchStream::fail(std::string why) {
  state_ = State::FAILED;
  reason_ = std::move(why);
  partial_.clear();
}

// The views given to on_message are valid only during the call, as they point into buffers that
// change afterwards.
void WatchStream::feed(std::string_view bytes,
                       const std::function<void(std::string_view)>& on_message) {
  if (state_ == State::CLOSED || state_ == State::FAILED) return;
  bytes_ += bytes.size();
  // The piece that completes the head may also carry the first frames; feed_head shortens `bytes`
  // to that part and decoding goes on below.
  if (state_ == State::UPGRADING) {
    feed_head(bytes);
    if (state_ != State::OPEN) return;
  }
  input_.append(bytes);
  // Frames are counted off here and erased together after the loop, so the buffer is shifted once
  // per call and the views stay valid meanwhile.
  std::size_t used = 0;
  while (state_ == State::OPEN) {
    const std::size_t frame = take_frame(std::string_view(input_).substr(used), on_message);
    // Zero means either an incomplete frame or the end of the stream; the state tells which.
    if (frame == 0) break;
    used += frame;
  }
  if (state_ == State::OPEN) {
    input_.erase(0, used);
  } else {
    input_.clear();
  }
}

void WatchStream::feed_head(std::string_view& bytes) {
  const std::size_t had = input_.size();
  input_.append(bytes);
  // The blank line may be split between two pieces, with up to three of its four bytes in the
  // earlier one, so the search steps back that far and no further.
  const std::size_t end = input_.find(HEAD_END, had >= 3 ? had - 3 : 0);
  if (end == std::string::npos) {
    bytes = {};
    if (input_.size() > HEAD_MAX) fail("no end to the answer to the upgrade");
    return;
  }
  const std::string_view head(input_.data(), end);
  const std::string_view status = head.substr(0, head.find("\r\n"));
  // The blank after 101 keeps a longer number such as 1010 from matching; the second form is a
  // status line without a reason phrase.
  if (!status.starts_with("HTTP/1.1 101 ") && status != "HTTP/1.1 101") {
    fail("upgrade refused: " + printable(status));
    return;
  }
  if (!has_header(head, "sec-websocket-accept", UPGRADE_ACCEPT)) {
    fail("upgrade answered without the right Sec-WebSocket-Accept");
    return;
  }
  // What followed the head is the first frames' bytes.
  bytes = bytes.substr(bytes.size() - (input_.size() - (end + HEAD_END.size())));
  input_.clear();
  state_ = State::OPEN;
}

// Decodes the frame at the front of `input`: its size, or 0 when it is incomplete or
// ends the stream.
std::size_t WatchStream::take_frame(std::string_view input,
                                    const std::function<void(std::string_view)>& on_message) {
  if (input.size() < 2) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::uint8_t opcode = p[0] & 0x0f;
  const bool fin = (p[0] & FIN) != 0;
  if ((p[0] & RESERVED_BITS) != 0) {
    fail("a frame with reserved bits set");
    return 0;
  }
  if ((p[1] & MASKED) != 0) {
    fail("a masked frame from the server");
    return 0;
  }
  // Values up to 125 are the length itself; 126 means that two length bytes follow and 127 that
  // eight do, highest byte first. For 126, 0x01, 0x00 the length is 256.
  std::uint64_t length = p[1] & 0x7f;
  std::size_t head = 2;
  if (length == 126) {
    if (input.size() < 4) return 0;
    length = (std::uint64_t{p[2]} << 8) | p[3];
    head = 4;
  } else if (length == 127) {
    if (input.size() < 10) return 0;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
    head = 10;
  }
  // Checked before waiting for the payload, so an oversized announcement fails at once instead of
  // filling input_, and the sum below cannot overflow.
  if (length > FRAME_MAX) {
    fail("a frame of " + std::to_string(length) + " bytes");
    return 0;
  }
  if (input.size() < head + length) return 0;
  const std::string_view payload(input.data() + head, static_cast<std::size_t>(length));

  // Control frames may arrive between the fragments of a message, so they leave in_message_ alone.
  const bool control = (opcode & 0x8) != 0;
  if (control && (!fin || length > CONTROL_PAYLOAD_MAX)) {
    fail("a fragmented or oversized control frame");
    return 0;
  }
  switch (opcode) {
    case OP_BINARY:
      if (in_message_) {
        fail("a new message inside a fragmented one");
        return 0;
      }
      // Without FIN more fragments follow, and only continuation frames may carry them.
      in_message_ = !fin;
      on_stream(payload, on_message);
      break;
    case OP_CONTINUATION:
      if (!in_message_) {
        fail("a continuation outside a message");
        return 0;
      }
      in_message_ = !fin;
      on_stream(payload, on_message);
      break;
    case OP_TEXT:
      fail("a text message (the game stream is binary)");
      return 0;
    case OP_CLOSE:
      // A close may carry a code in two bytes, high byte first (0x03 0xE8 is 1000), followed by a
      // text. The reply repeats just the code.
      if (payload.size() >= 2) {
        close_code_ = static_cast<std::uint16_t>(
            (static_cast<unsigned>(static_cast<unsigned char>(payload[0])) << 8) |
            static_cast<unsigned char>(payload[1]));
        reason_ = printable(payload.substr(2));
        queue_frame(OP_CLOSE, payload.substr(0, 2));
      } else {
        queue_frame(OP_CLOSE, {});
      }
      state_ = State::CLOSED;
      return 0;
    case OP_PING:
      queue_frame(OP_PONG, payload);
      break;
    case OP_PONG:
      break;
    default:
      fail("a frame of unknown opcode " + std::to_string(opcode));
      return 0;
  }
  // on_stream may have failed on an overlong message, and a failed stream must not report a
  // consumed frame.
  if (state_ != State::OPEN) return 0;
  return head + static_cast<std::size_t>(length);
}

// Game messages do not follow frame borders: one payload may hold several, and one message may
// span several frames, with partial_ keeping its beginning.
void WatchStream::on_stream(std::string_view payload,
                            const std::function<void(std::string_view)>& on_message) {
  while (!payload.empty()) {
    const std::size_t end = payload.find(TERMINATOR_BYTE);
    if (end == std::string_view::npos) {
      partial_.append(payload);
      if (partial_.size() > MESSAGE_MAX) fail("a game message without end");
      return;
    }
    ++messages_;
    if (partial_.empty()) {
      on_message(payload.substr(0, end));
    } else {
      partial_.append(payload.substr(0, end));
      // Moved out and cleared before the callback, so partial_ is already empty for the next
      // message.
      const std::string message = std::move(partial_);
      partial_.clear();
      on_message(message);
    }
    payload.remove_prefix(end + 1);
  }
}

// A client's frame: masked with a fresh key.
void WatchStream::queue_frame(std::uint8_t opcode, std::string_view payload) {
  std::uint8_t mask[4] = {0x5a, 0xa5, 0x3c, 0xc3};
  if (::getrandom(mask, sizeof mask, 0) != static_cast<ssize_t>(sizeof mask)) {
    // The fixed key stays: only the server reads these frames.
  }
  output_ += static_cast<char>(FIN | opcode);
  output_ += static_cast<char>(MASKED | payload.size());  // control frames: at most 125
  for (const std::uint8_t byte : mask) output_ += static_cast<char>(byte);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    output_ += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
  }
}

// Appends to `out` without clearing it, so bytes the caller has not yet sent are kept.
void WatchStream::take_output(std::string& out) {
  out += output_;
  output_.clear();
}

}  // namespace bench
