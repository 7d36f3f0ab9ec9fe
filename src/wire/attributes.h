// The attribute bytes of partyline text: single control bytes that colour and style
// what follows them. The protocol fixes the byte values, not how a client draws them,
// so the names below say the part each byte plays in this server's own texts. Every
// "%c" in a text of wire/to_client.h takes one of these. Only standard headers: every
// layer may read this file.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Back to plain text: after a highlighted name, before relayed chat.
inline constexpr char ATTR_PLAIN = 4;
// A value the reader may type or look for: channel names, arguments, numbers.
inline constexpr char ATTR_VALUE = 5;
// Less important text: other players' rows, the old channel, a game in progress.
inline constexpr char ATTR_DIM = 6;
// Announcements of what a player did: joining, new topic or priority, op status.
inline constexpr char ATTR_NOTICE = 12;
// The body of the server's answers.
inline constexpr char ATTR_TEXT = 17;
// Command names, warnings and the reader's own row in a list.
inline constexpr char ATTR_HIGHLIGHT = 20;
// Titles and markers: the /set title, the op marker in /help, a team, an open channel.
inline constexpr char ATTR_ACCENT = 23;

// Every byte the protocol counts as colour or style, the ones above among them.
// Colour stripping removes exactly these.
inline constexpr std::array<unsigned char, 18> COLOUR_BYTES = {2,  3,  4,  5,  6,  8,  12, 14, 15,
                                                               16, 17, 19, 20, 22, 23, 24, 25, 31};

constexpr bool is_attribute_byte(unsigned char byte) {
  for (const unsigned char colour : COLOUR_BYTES) {
    if (colour == byte) return true;
  }
  return false;
}

static_assert(is_attribute_byte(ATTR_PLAIN) && is_attribute_byte(ATTR_VALUE) &&
              is_attribute_byte(ATTR_DIM) && is_attribute_byte(ATTR_NOTICE) &&
              is_attribute_byte(ATTR_TEXT) && is_attribute_byte(ATTR_HIGHLIGHT) &&
              is_attribute_byte(ATTR_ACCENT));

// The text without its attribute bytes; every other byte, 0xFF and high bytes included,
// kept in order: what colour stripping makes of game messages (when the channel asks for
// it) and of names in the winlist.
inline std::string strip_colour(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!is_attribute_byte(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}
