// Who a player behind a reverse proxy is: the proxies the operator trusts
// (web_trusted_proxies, IPv4 addresses separated by spaces or commas) and the address
// an X-Forwarded-For list names. Only a connection from a trusted proxy has its list
// read; a list is read from its right end (what the nearest proxy added) past the
// trusted proxies, so a player cannot choose its address by sending the field itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TrustedProxies {
 public:
  // The addresses of a setting's text; false (and nothing kept) when a word is not a
  // dotted IPv4 address.
  bool parse(std::string_view text);
  bool contains(std::uint64_t address) const;
  bool empty() const { return addresses_.empty(); }

 private:
  std::vector<std::uint64_t> addresses_;
};

// A dotted IPv4 address ("10.0.0.7") in host order; nothing for any other text.
std::optional<std::uint64_t> parse_dotted_address(std::string_view text);

// The address the player is known by: `peer` itself unless it is a trusted proxy that
// sent X-Forwarded-For (`lists`: every such field's value, in the order sent). Nothing
// when a trusted proxy's list holds a word that is not an IPv4 address.
std::optional<std::uint64_t> forwarded_client(std::uint64_t peer,
                                              const std::vector<std::string_view>& lists,
                                              const TrustedProxies& trusted);
