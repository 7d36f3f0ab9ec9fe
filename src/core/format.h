// printf-style formatting into a std::string of any length, for the log and the
// socket table alike.
#pragma once

#include <cstdarg>
#include <string>

std::string format_va(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
