// The login line a game client sends, built the way a client builds it: a seed byte,
// then each byte of the login text scrambled with the encoded byte before it and one
// digit of a short key that repeats, all written as upper-case hexadecimal pairs.
// Used by the load generator; it shares nothing with the server's decoder on purpose.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace bench {

// The shortest and longest key periods a client uses; the server learns the key from
// the first ten bytes, so any period up to five is recognised.
constexpr int LOGIN_KEY_MIN_PERIOD = 1;
constexpr int LOGIN_KEY_MAX_PERIOD = 5;

// `key_digits` is a non-empty run of decimal digits; `seed` is taken modulo 256.
std::string encode_login(std::string_view text, int seed, std::string_view key_digits);

// A fresh key of random period (1..5) and random digits, and a random seed.
struct LoginKey {
  std::string digits;
  int seed = 0;
};
LoginKey random_login_key(std::mt19937& random);

// "brikkastart <nick> <version>", the text every login line carries.
std::string login_text(std::string_view nick, std::string_view version);

}  // namespace bench
