// What a watcher of the load generator reads: the answer to its upgrade at /watch, then
// the server's frames (unmasked, as a server sends them) holding the channel's game
// stream: the binary messages' payloads, joined, are the same 0xFF-ended messages a
// player reads on the game port. The watcher sends nothing
// of its own; it answers pings and a close, masked as a client must. No socket here: the
// caller reads and writes, this only decodes, counts and queues the replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

// The opening request of a watcher of channel `channel` (its name without '#'), the
// name percent-encoded where it is no plain URL character.
std::string watch_request(std::string_view channel, std::string_view host);

// The channel named by a player's greeting ("pline 0 \x0c<nick>\x04 \x0chas joined channel
// #<name>", without its terminator), or nothing when the message is no greeting of `nick`.
std::optional<std::string_view> greeting_channel(std::string_view message, std::string_view nick);

class WatchStream {
 public:
  enum class State {
    UPGRADING,  // waiting for the whole answer to the upgrade
    OPEN,       // the game stream flows
    CLOSED,     // the server sent a close frame (code and reason below)
    FAILED,     // no upgrade, or frames that break the protocol (reason below)
  };

  // The longest answer head, frame and game message taken (a larger one fails).
  static constexpr std::size_t HEAD_MAX = 4096;
  static constexpr std::size_t FRAME_MAX = 1 << 20;
  static constexpr std::size_t MESSAGE_MAX = 1 << 20;

  // Feeds bytes read from the socket; `on_message` gets every complete game message,
  // without its terminator. Bytes after a close or a failure are ignored.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_message);
  // Appends the frames to write (pongs, the close reply) to `out` and forgets them.
  void take_output(std::string& out);

  State state() const { return state_; }
  // Whether the close went out (or needs none) and nothing more is expected: the
  // connection may end once the output is written.
  bool finished() const {
    return state_ == State::FAILED || (state_ == State::CLOSED && output_.empty());
  }
  std::uint16_t close_code() const { return close_code_; }
  // The close frame's reason, or what went wrong; empty while open.
  const std::string& reason() const { return reason_; }
  // Bytes read in all (the upgrade answer and frame heads included) and game messages.
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t messages() const { return messages_; }

 private:
  void feed_head(std::string_view& bytes);
  std::size_t take_frame(std::string_view input,
                         const std::function<void(std::string_view)>& on_message);
  void on_stream(std::string_view payload, const std::function<void(std::string_view)>& on_message);
  void queue_frame(std::uint8_t opcode, std::string_view payload);
  void fail(std::string why);

  State state_ = State::UPGRADING;
  std::string input_;        // bytes of an incomplete head or frame
  std::string partial_;      // the stream's bytes after the last terminator
  bool in_message_ = false;  // a binary frame without FIN came; continuations follow
  std::string output_;
  std::uint16_t close_code_ = 0;
  std::string reason_;
  std::uint64_t bytes_ = 0;
  std::uint64_t messages_ = 0;
};

}  // namespace bench
