// A partial field update is a block character followed by column/row pairs; columns
// run '3'..'>' (12) and rows '3'..'H' (22), so one pair is a digit in base 264. The
// block character '!' clears the named cells, which keeps the stored field harmless.
#include "update_wire.h"

#include <charconv>

namespace bench {

namespace {

constexpr char BLOCK_CHAR = '!';
constexpr char FIRST_COLUMN = '3';
constexpr char FIRST_ROW = '3';
constexpr std::uint32_t COLUMNS = 12;
constexpr std::uint32_t ROWS = 22;
// 12 x 22 = 264 values per pair. MAX_FIELD_SEQ in the header is built on the same number, so they
// must change together.
constexpr std::uint32_t PAIR_BASE = COLUMNS * ROWS;
constexpr int SEQ_PAIRS = 3;
constexpr std::string_view FIELD_PREFIX = "f ";
constexpr std::string_view LEVEL_PREFIX = "lvl ";

// Reads "<number> " from the front of `text`; the rest is left in `text`.
std::optional<std::uint32_t> take_number(std::string_view& text) {
  // The blank after the number stays in the text for the caller to check. A sign, a missing digit
  // or a value above 32 bits gives nothing.
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::string update_message(UpdateKind kind, int playernum, std::uint32_t seq) {
  std::string message;
  if (kind == UpdateKind::LEVEL) {
    message += LEVEL_PREFIX;
    message += std::to_string(playernum);
    message += ' ';
    message += std::to_string(seq);
  } else {
    message += FIELD_PREFIX;
    message += std::to_string(playernum);
    message += ' ';
    message += BLOCK_CHAR;
    // Digits go out highest first, starting at 264 x 264 = 69696. For 265 they are 0, 1 and 1,
    // written "33", "34" and "34". A number above MAX_FIELD_SEQ loses its higher part in the
    // modulo and would not read back as itself.
    std::uint32_t divisor = PAIR_BASE * PAIR_BASE;
    for (int i = 0; i < SEQ_PAIRS; ++i) {
      const std::uint32_t digit = (seq / divisor) % PAIR_BASE;
      message += static_cast<char>(FIRST_COLUMN + digit / ROWS);
      message += static_cast<char>(FIRST_ROW + digit % ROWS);
      divisor /= PAIR_BASE;
    }
  }
  message += TERMINATOR;
  return message;
}

// The reverse of update_message, strict about length so that a full field or trailing text is not
// taken for an update. The terminator must already be removed.
std::optional<Update> parse_update(std::string_view message) {
  Update update;
  if (message.substr(0, LEVEL_PREFIX.size()) == LEVEL_PREFIX) {
    update.kind = UpdateKind::LEVEL;
    message.remove_prefix(LEVEL_PREFIX.size());
  } else if (message.substr(0, FIELD_PREFIX.size()) == FIELD_PREFIX) {
    update.kind = UpdateKind::FIELD;
    message.remove_prefix(FIELD_PREFIX.size());
  } else {
    return std::nullopt;
  }
  const auto number = take_number(message);
  if (!number || message.empty() || message.front() != ' ') return std::nullopt;
  message.remove_prefix(1);
  update.playernum = static_cast<int>(*number);
  if (update.kind == UpdateKind::LEVEL) {
    const auto seq = take_number(message);
    if (!seq || !message.empty()) return std::nullopt;
    update.seq = *seq;
    return update;
  }
  // One block character and three pairs, 7 characters in all.
  if (message.size() != 1 + 2 * SEQ_PAIRS || message.front() != BLOCK_CHAR) return std::nullopt;
  std::uint32_t seq = 0;
  for (int i = 0; i < SEQ_PAIRS; ++i) {
    // A character below '3' gives a negative difference, which becomes a huge unsigned value, so
    // the one comparison below rejects both sides of the range.
    const std::uint32_t column = static_cast<unsigned char>(message[1 + 2 * i]) - FIRST_COLUMN;
    const std::uint32_t row = static_cast<unsigned char>(message[2 + 2 * i]) - FIRST_ROW;
    if (column >= COLUMNS || row >= ROWS) return std::nullopt;
    seq = seq * PAIR_BASE + column * ROWS + row;
  }
  update.seq = seq;
  return update;
}

}  // namespace bench
