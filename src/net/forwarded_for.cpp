// Addresses behind a reverse proxy. IPv4 only, like the rest of the server.
#include "net/forwarded_for.h"

#include <algorithm>

namespace {

// Works out which IPv4 address stands behind a chain of reverse proxies. Header lists and the
// operator's proxy setting are split by the same word cutter and read by the same address parser,
// so both accept the same notation. TrustedProxies must be filled by parse first: until then it
// holds no address, and forwarded_client returns the peer without reading any list.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> parse_dotted_address(std::string_view text) {
  std::uint64_t address = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    unsigned value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    // Digit reading stops after four, so value cannot exceed 9999 or overflow. "256" fails on
    // value and "0001" on length, while "007" passes as 7.
    if (value > 255 || digits > 3) return std::nullopt;
    address = address << 8 | value;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

bool TrustedProxies::parse(std::string_view text) {
  std::vector<std::uint64_t> found;
  for (std::string_view word : words(text)) {
    const auto address = parse_dotted_address(word);
    if (!address) return false;
    found.push_back(*address);
  }
  // Replaced only once every word has parsed, so a bad setting leaves the earlier addresses in
  // force. Blank text succeeds and empties the list.
  addresses_ = std::move(found);
  return true;
}

bool TrustedProxies::contains(std::uint64_t address) const {
  return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

std::optional<std::uint64_t> forwarded_client(std::uint64_t peer,
                                              const std::vector<std::string_view>& lists,
                                              const TrustedProxies& trusted) {
  if (!trusted.contains(peer)) return peer;
  std::vector<std::uint64_t> chain;
  for (std::string_view list : lists) {
    for (std::string_view word : words(list)) {
      const auto address = parse_dotted_address(word);
      if (!address) return std::nullopt;
      chain.push_back(*address);
    }
  }
  std::uint64_t client = peer;
  // With list "A, B, C" and only C trusted, the walk stops at B and A is never considered. If
  // every entry is trusted, the leftmost one is returned; an empty chain leaves the peer.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    client = *it;
    if (!trusted.contains(client)) break;
  }
  return client;
}
