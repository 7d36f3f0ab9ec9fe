// The player's address behind a reverse proxy: only a trusted proxy's list is read,
// from its right end past the trusted proxies, and a bad word is no address.
#include <gtest/gtest.h>

#include "net/forwarded_for.h"

namespace {

constexpr std::uint64_t PROXY = 0x7f000001;   // 127.0.0.1
constexpr std::uint64_t INNER = 0x0a000005;   // 10.0.0.5, a second trusted proxy
constexpr std::uint64_t PLAYER = 0xc0a80107;  // 192.168.1.7
constexpr std::uint64_t OTHER = 0x01020304;   // 1.2.3.4

TEST(DottedAddress, ReadsOnlyFourDecimalOctets) {
  EXPECT_EQ(parse_dotted_address("192.168.1.7"), PLAYER);
  EXPECT_EQ(parse_dotted_address("0.0.0.0"), 0u);
  EXPECT_EQ(parse_dotted_address("255.255.255.255"), 0xffffffffu);
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d",
                          "1..2.3", "0001.2.3.4", "::1", "1.2.3.-4"}) {
    EXPECT_FALSE(parse_dotted_address(bad)) << bad;
  }
}

// Words may be separated by commas or spaces, with spaces around them. An empty setting is valid
// and clears the list, unlike a bad one.
TEST(TrustedProxiesSetting, TakesAddressesOrNothing) {
  TrustedProxies trusted;
  EXPECT_TRUE(trusted.parse(" 127.0.0.1, 10.0.0.5 "));
  EXPECT_TRUE(trusted.contains(PROXY));
  EXPECT_TRUE(trusted.contains(INNER));
  EXPECT_FALSE(trusted.contains(PLAYER));
  EXPECT_FALSE(trusted.parse("127.0.0.1 proxy.local"));
  EXPECT_TRUE(trusted.contains(PROXY));  // a bad setting leaves the last good one
  EXPECT_TRUE(trusted.parse(""));
  EXPECT_TRUE(trusted.empty());
}

TEST(ForwardedClient, ReadsOnlyWhatTrustedProxiesSay) {
  TrustedProxies trusted;
  ASSERT_TRUE(trusted.parse("127.0.0.1 10.0.0.5"));
  struct Case {
    const char* name;
    std::uint64_t peer;
    // One entry per header line, in order; the last line holds the nearest hop.
    std::vector<std::string_view> lists;
    std::optional<std::uint64_t> client;
  };
  const Case cases[] = {
      {"untrusted_peer_ignores_header", OTHER, {"192.168.1.7"}, OTHER},
      {"trusted_without_header", PROXY, {}, PROXY},
      {"one_hop", PROXY, {"192.168.1.7"}, PLAYER},
      {"forged_left_entry_ignored", PROXY, {"1.2.3.4, 192.168.1.7"}, PLAYER},
      {"two_trusted_hops", PROXY, {"192.168.1.7, 10.0.0.5"}, PLAYER},
      {"lists_on_two_lines", PROXY, {"1.2.3.4", "192.168.1.7"}, PLAYER},
      {"only_trusted_entries", PROXY, {"10.0.0.5"}, INNER},
      {"bad_word", PROXY, {"192.168.1.7, unknown"}, std::nullopt},
      {"ipv6_word", PROXY, {"::1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forwarded_client(c.peer, c.lists, trusted), c.client) << c.name;
  }
  // With no trusted proxies even the loopback peer is taken as the client itself.
  TrustedProxies none;
  EXPECT_EQ(forwarded_client(PROXY, {"192.168.1.7"}, none), PROXY);
}

}  // namespace
