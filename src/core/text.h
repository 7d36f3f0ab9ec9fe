// Text helpers shared by every subsystem: nicknames, teams, channel names, keys and
// command words are all compared without regard to letter case (ASCII letters only),
// and control bytes are recognised in one place.
#pragma once

#include <string>
#include <string_view>

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy with its ASCII letters in lower case: the key of every index and table that
// ignores letter case.
inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Bytes below 32 and 127: line breaks, tabs, the game's colour codes and the like.
inline bool is_control_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// White space as the C library's isspace and scanf know it in the "C" locale: every
// parser of peer and file text that follows those rules uses this one test.
inline bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         same_text_ignoring_case(text.substr(0, prefix.size()), prefix);
}
