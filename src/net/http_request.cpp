// Strict reading of a request head: token characters only in the method and field
// names, no white space before a colon, no folded lines, no control bytes but the tab
// in values, exactly one space between the parts of the request line. Being strict
// here is cheap (the only clients are browsers and proxies, which send clean heads) and
// leaves no ambiguity for a proxy in front of the server to disagree with.
#include "net/http_request.h"

#include "core/text.h"

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Visible ASCII: what a request target may hold (anything else must be encoded).
bool is_target(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// Field values: visible bytes, spaces and tabs, and bytes from 0x80 up.
bool is_field_value(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && is_control_byte(c)) return false;
  }
  return true;
}

std::string_view trim_white(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The head's lines without their CRLF (or LF), the blank last one excluded.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const std::size_t at = head.find('\n');
    std::string_view line = head.substr(0, at);
    head.remove_prefix(at == std::string_view::npos ? head.size() : at + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

// "HTTP/1.1" and "HTTP/1.0" into the minor version; 505 for another well-formed
// version, 400 for anything else.
int read_version(std::string_view text, int& minor) {
  constexpr std::string_view PREFIX = "HTTP/";
  if (text.size() != PREFIX.size() + 3 || text.substr(0, PREFIX.size()) != PREFIX) return 400;
  const char major_digit = text[5];
  const char minor_digit = text[7];
  if (text[6] != '.' || major_digit < '0' || major_digit > '9' || minor_digit < '0' ||
      minor_digit > '9') {
    return 400;
  }
  if (major_digit != '1' || (minor_digit != '0' && minor_digit != '1')) return 505;
  minor = minor_digit - '0';
  return 0;
}

int read_request_line(std::string_view line, HttpRequest& request) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return 400;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return 400;
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!is_token(method) || target.empty()) return 400;
  if (const int status = read_version(version, request.minor_version); status != 0) {
    return status;
  }
  if (target.size() > HTTP_TARGET_MAX) return 414;
  // Origin form only: a path from the root, no fragment.
  if (target.front() != '/' || !is_target(target) ||
      target.find('#') != std::string_view::npos) {
    return 400;
  }
  request.method = std::string(method);
  request.target = std::string(target);
  const std::size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  return 0;
}

int read_field_line(std::string_view line, HttpRequest& request) {
  // A line starting with white space continues the one before (obsolete folding).
  if (line.front() == ' ' || line.front() == '\t') return 400;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return 400;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim_white(line.substr(colon + 1));
  if (!is_token(name) || !is_field_value(value)) return 400;
  request.fields.emplace_back(ascii_lowered(name), std::string(value));
  return 0;
}

std::size_t field_count(const HttpRequest& request, std::string_view name) {
  std::size_t count = 0;
  for (const auto& field : request.fields) count += field.first == name ? 1 : 0;
  return count;
}

}  // namespace

std::optional<std::string_view> HttpRequest::field(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [field_name, value] : fields) {
    if (field_name != name) continue;
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

bool HttpRequest::field_has_token(std::string_view name, std::string_view token) const {
  for (const auto& [field_name, value] : fields) {
    if (field_name != name) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (same_text_ignoring_case(trim_white(rest.substr(0, comma)), token)) return true;
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
  }
  return false;
}

HeadEnd find_head_end(std::string_view bytes, std::size_t& length) {
  // A blank line: "\n" right after the "\n" that ends the line before, with at most a
  // "\r" between them.
  const std::size_t limit = bytes.size() < HTTP_HEAD_MAX ? bytes.size() : HTTP_HEAD_MAX;
  for (std::size_t i = 0; i < limit; ++i) {
    if (bytes[i] != '\n') continue;
    std::size_t next = i + 1;
    if (next < limit && bytes[next] == '\r') ++next;
    if (next < limit && bytes[next] == '\n') {
      length = next + 1;
      return HeadEnd::COMPLETE;
    }
  }
  return bytes.size() >= HTTP_HEAD_MAX ? HeadEnd::TOO_LARGE : HeadEnd::INCOMPLETE;
}

HeadParse parse_request_head(std::string_view head) {
  HeadParse result;
  HttpRequest& request = result.request;
  const std::vector<std::string_view> lines = head_lines(head);
  if (lines.empty()) {
    result.status = 400;
    return result;
  }
  // A NUL or a bare CR anywhere is refused before any part is looked at.
  for (std::string_view line : lines) {
    if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
      result.status = 400;
      return result;
    }
  }
  if ((result.status = read_request_line(lines.front(), request)) != 0) return result;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if ((result.status = read_field_line(lines[i], request)) != 0) return result;
  }
  const std::size_t hosts = field_count(request, "host");
  if (hosts > 1 || (request.minor_version == 1 && hosts == 0)) {
    result.status = 400;
    return result;
  }
  // Nothing the server serves takes a body, and reading none keeps the bytes after the
  // head for the protocol that follows.
  const auto length = request.field("content-length");
  if (field_count(request, "transfer-encoding") > 0 ||
      field_count(request, "content-length") > 1 || (length && *length != "0")) {
    result.status = 400;
    return result;
  }
  if (request.method != "GET" && request.method != "HEAD") result.status = 405;
  return result;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool percent_decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (key != name) continue;
    std::string value;
    if (!percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1),
                        value)) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}
