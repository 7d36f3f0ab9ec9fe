// The levelled log. The file is reopened for every entry so that it may be moved or
// deleted at any time; a file that cannot be opened loses the entry silently. Every
// formatted entry is escaped before it is cut, so the cut bounds what is written.
#include "core/log.h"

#include <cstdarg>
#include <cstdio>

#include "core/format.h"
#include "core/clock.h"
#include "core/text.h"

namespace {

// Until the settings are read only the banner (level 0) may reach the log.
int verbosity = 0;


void append_entry(const std::string& text) {
  std::FILE* file = std::fopen(LOG_FILE, "a");
  if (file == nullptr) return;
  const std::string stamp = log_stamp(now_seconds());
  std::fwrite(stamp.data(), 1, stamp.size(), file);
  std::fputc(' ', file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

std::string log_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

std::string escape_log_text(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  const bool final_newline = !text.empty() && text.back() == '\n';
  if (final_newline) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() + 1);
  for (const char c : text) {
    if (is_control_byte(c)) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  if (final_newline) out += '\n';
  return out;
}

std::string cut_log_text(std::string text) {
  if (text.size() > LOG_TEXT_MAX) {
    // An entry that lost its newline to the cut keeps one, so the next entry
    // starts on a line of its own.
    const bool ended_line = text.back() == '\n';
    text.resize(ended_line ? LOG_TEXT_MAX - 1 : LOG_TEXT_MAX);
    if (ended_line) text.push_back('\n');
  }
  return text;
}

void set_log_verbosity(int level) { verbosity = level; }

int log_verbosity() { return verbosity; }

void log_msg(int level, const char* format, ...) {
  if (level > verbosity) return;
  va_list args;
  va_start(args, format);
  const std::string text = format_va(format, args);
  va_end(args);
  append_entry(cut_log_text(escape_log_text(text)));
}

void log_write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vwrite(format, args);
  va_end(args);
}

void log_vwrite(const char* format, va_list args) {
  append_entry(cut_log_text(escape_log_text(format_va(format, args))));
}

void log_server_lines(int level, std::string_view text) {
  if (level > verbosity) return;
  append_entry(cut_log_text(std::string(text)));
}
