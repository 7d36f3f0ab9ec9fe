// Cutting by framing. Taken messages are only marked off and removed in one go on the
// next add, so a burst of many small messages costs no quadratic erasing.
#include "client/core/line_splitter.h"

namespace client {

namespace {

constexpr char GAME_END = '\xff';
constexpr std::string_view PLAIN_ENDS = "\n\xff";

}  // namespace

void LineSplitter::add(std::string_view bytes) {
  if (start_ > 0) {
    input_.erase(0, start_);
    start_ = 0;
  }
  input_.append(bytes);
}

std::optional<std::string> LineSplitter::next() {
  for (;;) {
    const std::string_view held = std::string_view(input_).substr(start_);
    const std::size_t end =
        framing_ == Framing::GAME ? held.find(GAME_END) : held.find_first_of(PLAIN_ENDS);
    if (end == std::string_view::npos) {
      if (held.size() > LINE_LIMIT) {
        // The rest of this message is skipped up to its end.
        dropping_ = true;
        input_.clear();
        start_ = 0;
      }
      return std::nullopt;
    }
    std::string line(held.substr(0, end));
    start_ += end + 1;
    if (dropping_) {
      dropping_ = false;
      continue;
    }
    return line;
  }
}

}  // namespace client
