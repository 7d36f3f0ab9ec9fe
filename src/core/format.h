// printf-style formatting for the log and the socket table alike. A text that fits the
// inline buffer costs no allocation: most relayed messages are formatted per recipient, so
// the common case must not touch the heap.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

class FormatBuffer {
 public:
  // The formatted text, valid until the next call; empty when the format fails.
  std::string_view format(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  char small_[1024];
  std::string large_;
};

std::string format_va(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The whole formatted text, however long: a caller that must keep a bound cuts it
// where that bound is named (the send path cuts every message at the wire's limit).
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
