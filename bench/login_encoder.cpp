// Each encoded byte is ((previous encoded byte + text byte) mod 255) XOR (48 + key
// digit), the seed standing in as the byte before the first. No text byte is 0 or 255,
// so every byte decodes unambiguously.
#include "login_encoder.h"

namespace bench {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr int SCRAMBLE_MODULUS = 255;
constexpr int DIGIT_CODE_BASE = 48;  // the character code of '0'

void append_pair(std::string& out, int byte) {
  out += HEX_DIGITS[(byte >> 4) & 0xf];
  out += HEX_DIGITS[byte & 0xf];
}

}  // namespace

std::string encode_login(std::string_view text, int seed, std::string_view key_digits) {
  std::string line;
  line.reserve(2 * (text.size() + 1));
  int prev = seed & 0xff;
  append_pair(line, prev);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    const int digit = key_digits[i % key_digits.size()] - '0';
    const int encoded = ((prev + c) % SCRAMBLE_MODULUS) ^ (DIGIT_CODE_BASE + digit);
    append_pair(line, encoded);
    prev = encoded;
  }
  return line;
}

LoginKey random_login_key(std::mt19937& random) {
  std::uniform_int_distribution<int> period(LOGIN_KEY_MIN_PERIOD, LOGIN_KEY_MAX_PERIOD);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  LoginKey key;
  const int length = period(random);
  for (int i = 0; i < length; ++i) key.digits += static_cast<char>('0' + digit(random));
  key.seed = byte(random);
  return key;
}

std::string login_text(std::string_view nick, std::string_view version) {
  std::string text = "brikkastart ";
  text += nick;
  text += ' ';
  text += version;
  return text;
}

}  // namespace bench
