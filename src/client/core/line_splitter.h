// Bytes from the server cut into messages: a value type that is given bytes and gives
// lines. A logged-in session's messages end at 0xFF only (a relayed chat text may hold
// a line feed and is still one message); the answers to the pre-login queries are plain
// lines and end at a line feed or at 0xFF (a refusal comes framed as a game message).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace client {

enum class Framing {
  GAME,   // messages end at 0xFF
  PLAIN,  // lines end at "\n" or 0xFF
};

class LineSplitter {
 public:
  // A message still without its end after this many bytes is dropped, so a broken peer
  // cannot grow the buffer without end.
  static constexpr std::size_t LINE_LIMIT = 64 * 1024;

  explicit LineSplitter(Framing framing = Framing::GAME) : framing_(framing) {}

  void set_framing(Framing framing) { framing_ = framing; }
  void add(std::string_view bytes);
  // The next complete message, without its end byte.
  std::optional<std::string> next();
  // Bytes held that do not yet make a whole message.
  std::size_t pending() const { return input_.size() - start_; }

 private:
  Framing framing_;
  std::string input_;
  std::size_t start_ = 0;  // input_ before it is taken; compacted on the next add
  bool dropping_ = false;  // inside an over-long message: skip to its end
};

}  // namespace client
