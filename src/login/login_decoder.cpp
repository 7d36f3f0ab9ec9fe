// The login line decoder. A pair is read by the C library's "%2X" scan from its first
// character on: one or two hexadecimal digits of either case, after blanks it skips and
// a sign it takes. A pair the scan cannot read keeps the value of the pair before; an
// unreadable seed stands for 0.
#include "login/login_decoder.h"

#include <cstdio>

#include "core/log.h"
#include "wire/from_client.h"

namespace {

constexpr char LOG_LEARN[] = "LEARN\n";
constexpr char LOG_LEARNED_TYPE[] = "%d\n";
constexpr char LOG_UNKNOWN_TYPE[] = "Unknown encryption type at pos %d.\n";
constexpr char LOG_PERIOD[] = "total=%d\n";

// Type n stands for the key digit KEY_DIGITS[n - 1].
constexpr std::array<int, LOGIN_TYPES> KEY_DIGITS = {6, 1, 8, 3, 9, 5, 2, 7, 0, 4};
constexpr int UNREADABLE_SEED = 0;
constexpr std::size_t PAIR = 2;
// The key is learned from the start of the login word, which every login text has.
constexpr std::size_t LEARNED = LOGIN_KNOWN_CHARS;

std::size_t complete_pairs(std::string_view line) { return line.size() / PAIR; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of complete pair `index`, or `before` when it cannot be read at all. Two
// digits (every pair a client makes, every rewritten pair) are read here, anything else
// by the scan itself. The line is a std::string, so the scan stops at its end.
int read_pair(const std::string& line, std::size_t index, int before) {
  const char* pair = line.c_str() + index * PAIR;
  const int high = hex_digit(pair[0]);
  const int low = high < 0 ? -1 : hex_digit(pair[1]);
  if (low >= 0) return high * 16 + low;
  unsigned int value = 0;
  if (std::sscanf(pair, "%2X", &value) != 1) return before;
  return static_cast<int>(value);
}

void write_pair(std::string& line, std::size_t index, int value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  line[index * PAIR] = DIGITS[(value >> 4) & 0xf];
  line[index * PAIR + 1] = DIGITS[value & 0xf];
}

int learn_period(const std::array<int, LEARNED>& types) {
  for (std::size_t p = 1; p <= LOGIN_MAX_PERIOD; ++p) {
    bool fits = true;
    for (std::size_t k = 0; k + p < LEARNED && fits; ++k) fits = types[k] == types[k + p];
    if (fits) return static_cast<int>(p);
  }
  return static_cast<int>(LEARNED);
}

}  // namespace

int login_transform(int type, int prev, int cur) {
  if (type < 1 || type > LOGIN_TYPES) return -1;
  int t = cur ^ (48 + KEY_DIGITS[type - 1]);
  if (t < 64) t += 255;
  int x = t - prev;
  if (x > 255) x -= 255;
  if (x < 0) x += 255;
  return x;
}

int decode_login(std::string& line) {
  log_msg(10, LOG_LEARN);
  const std::size_t pairs = complete_pairs(line);
  const int seed = pairs > 0 ? read_pair(line, 0, UNREADABLE_SEED) : UNREADABLE_SEED;

  std::array<int, LEARNED> types{};
  int prev = seed;
  for (std::size_t i = 0; i < LEARNED; ++i) {
    // A missing pair can teach nothing: the line is refused like an unknown type.
    const bool present = i + 1 < pairs;
    const int cur = present ? read_pair(line, i + 1, prev) : prev;
    int found = 0;
    for (int type = 1; present && type <= LOGIN_TYPES && found == 0; ++type) {
      if (login_transform(type, prev, cur) == static_cast<unsigned char>(LOGIN_WORD[i])) {
        found = type;
      }
    }
    if (found == 0) {
      log_msg(4, LOG_UNKNOWN_TYPE, static_cast<int>(i));
      return -1;
    }
    log_msg(10, LOG_LEARNED_TYPE, found);
    types[i] = found;
    prev = cur;
  }

  const int total = learn_period(types);
  log_msg(10, LOG_PERIOD, total);

  prev = seed;
  int index = 0;
  for (std::size_t pair = 1; pair < pairs; ++pair) {
    const int cur = read_pair(line, pair, prev);
    write_pair(line, pair, login_transform(types[index], prev, cur));
    prev = cur;
    if (++index == total) index = 0;
  }
  return 0;
}

std::string hex_to_text(std::string_view rewritten) {
  const std::string line(rewritten);  // the scan needs the end marked
  std::string text;
  const std::size_t pairs = complete_pairs(line);
  int value = pairs > 0 ? read_pair(line, 0, UNREADABLE_SEED) : UNREADABLE_SEED;
  for (std::size_t pair = 1; pair < pairs; ++pair) {
    value = read_pair(line, pair, value);
    if (value == 0) break;
    text.push_back(static_cast<char>(value));
  }
  return text;
}
