// game.log: one stamped entry per message, opened and closed for every entry.
// log_msg writes when the level is at most `verbose`; log_write always writes.
// Texts are cut to 767 bytes and never re-read as a format, and an entry is one line:
// control bytes inside it are written escaped, so text from a peer cannot forge one.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>
#include <string_view>

constexpr std::size_t LOG_TEXT_MAX = 767;
inline constexpr const char* LOG_FILE = "game.log";

// Entries of a level above `level` (the `verbose` setting) are not written.
void set_log_verbosity(int level);
int log_verbosity();

void log_msg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// log_write for callers that take the arguments themselves.
void log_vwrite(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The server's own text of several lines (the start-up banner), written as it is.
void log_server_lines(int level, std::string_view text);

// The 15-character stamp ("Dec  9 00:53:12") of a local time.
std::string log_stamp(std::time_t when);
// A formatted text cut for the log: at most 767 bytes, keeping a final newline.
std::string cut_log_text(std::string text);
// The text with every control byte (below 32, and 127) but a final newline written as
// "\xNN" (two lower-case hex digits) and a backslash as "\\", so an entry stays one
// line and every escape in the log reads back unambiguously.
std::string escape_log_text(std::string_view text);
