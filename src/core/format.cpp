/*
 * Formats printf-style text into a fixed buffer first, and repeats the work in a heap string only
 * when the reported length shows that it did not fit.
 */
#include "core/format.h"

#include <cstdio>

std::string_view FormatBuffer::format(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int needed = std::vsnprintf(small_, sizeof small_, format, args);
  if (needed < 0) {
    va_end(again);
    return {};
  }
  // Strictly less, because the terminator needs a byte: 1023 characters fit, 1024 do not.
  if (static_cast<std::size_t>(needed) < sizeof small_) {
    va_end(again);
    return std::string_view(small_, static_cast<std::size_t>(needed));
  }
  large_.resize(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(large_.data(), large_.size(), format, again);
  va_end(again);
  // Drops the terminator that vsnprintf wrote inside the string.
  large_.pop_back();
  return large_;
}

std::string format_va(const char* format, va_list args) {
  FormatBuffer buffer;
  return std::string(buffer.format(format, args));
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_va(format, args);
  va_end(args);
  return text;
}
