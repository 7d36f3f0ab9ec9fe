// The load generator's login lines against the server's own decoder: every key a
// generator can draw (periods 1 to 5, any digits, any seed) must come back as the text.
#include "login_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "login/login_decoder.h"

namespace {

std::string decoded(std::string line) {
  if (decode_login(line) != 0) return "(not decoded)";
  return hex_to_text(line);
}

TEST(LoginEncoder, ChosenKeysDecodeToTheText) {
  struct Case {
    const char* digits;
    int seed;
    const char* text;
  };
  const Case cases[] = {
      {"618", 0x4f, "brikkastart lb0 1.13"},
      {"0", 0, "brikkastart lb9999 1.13"},
      {"9", 255, "brikkastart x 1.13"},
      {"31415", 0x80, "brikkastart abcdefghijklmnopqrstuvwxyz0123 1.13"},
      {"99", 1, "brikkastart ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ 1.13"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoded(bench::encode_login(c.text, c.seed, c.digits)), c.text)
        << "key " << c.digits << " seed " << c.seed;
  }
}

TEST(LoginEncoder, RandomKeysAlwaysDecode) {
  std::mt19937 random(12345);
  for (int i = 0; i < 5000; ++i) {
    const bench::LoginKey key = bench::random_login_key(random);
    const std::string text = bench::login_text("lb" + std::to_string(i), "1.13");
    ASSERT_EQ(decoded(bench::encode_login(text, key.seed, key.digits)), text)
        << "key " << key.digits << " seed " << key.seed;
  }
}

}  // namespace
