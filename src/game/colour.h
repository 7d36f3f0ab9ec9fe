// Colour stripping: the attribute bytes that colour and style partyline text, removed
// from game messages (when the channel asks for it) and from names in the winlist.
#pragma once

#include <string>
#include <string_view>

// One of COLOUR_BYTES (wire/attributes.h).
bool is_colour_byte(unsigned char byte);
// The text without its colour bytes; every other byte kept in order.
std::string strip_colour(std::string_view text);
