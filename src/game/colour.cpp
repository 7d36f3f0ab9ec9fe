// Colour stripping over the fixed set of attribute bytes; every other byte, 0xFF and
// high bytes included, passes through unchanged.
#include "game/colour.h"

#include "wire/attributes.h"

bool is_colour_byte(unsigned char byte) { return is_attribute_byte(byte); }

std::string strip_colour(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_colour_byte(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}
