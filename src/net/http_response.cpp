// Answer texts of the web port. Error bodies are plain text of the status line, so a
// person trying an address in a browser or with a command-line client reads what went
// wrong, and nothing of the server's state is in them.
#include "net/http_response.h"

#include <cstdio>

namespace {

// Builds HTTP/1.1 answers as strings for the caller to send. Each builder starts with the status
// line, whose reason comes from one table, then appends its fields and the blank line that ends
// the head. No state is kept between calls, so the builders can be used in any order.
struct Status {
  int code;
  std::string_view reason;
};

constexpr Status STATUSES[] = {
    {101, "Switching Protocols"},
    {200, "OK"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {414, "URI Too Long"},
    {426, "Upgrade Required"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};

constexpr std::string_view CLOSE_FIELDS =
    "Connection: close\r\n"
    "Cache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\n";

std::string status_line(int status) {
  // The longest reason in the table, that of 431, makes a line of 46 bytes, so 64 leaves room for
  // the terminator. A longer reason would be truncated and lose its CRLF.
  char line[64];
  const std::string_view reason = http_reason(status);
  std::snprintf(line, sizeof line, "HTTP/1.1 %d %.*s\r\n", status,
                static_cast<int>(reason.size()), reason.data());
  return line;
}

std::string length_field(std::size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n";
}

}  // namespace

std::string_view http_reason(int status) {
  for (const Status& known : STATUSES) {
    if (known.code == status) return known.reason;
  }
  return "Error";
}

std::string http_error_response(int status, HttpBody with) {
  std::string body = std::to_string(status) + " " + std::string(http_reason(status)) + "\n";
  std::string answer = status_line(status);
  answer += "Content-Type: text/plain; charset=utf-8\r\n";
  // Counted even when the body is left out, so a HEAD request sees the length a GET would get: 14
  // for "404 Not Found\n".
  answer += length_field(body.size());
  if (status == 405) answer += "Allow: GET, HEAD\r\n";
  if (status == 426) answer += "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  answer += CLOSE_FIELDS;
  answer += "\r\n";
  if (with == HttpBody::SENT) answer += body;
  return answer;
}

std::string http_file_head(std::string_view content_type, std::size_t length) {
  std::string head = status_line(200);
  head += "Content-Type: ";
  head += content_type;
  head += "\r\n";
  head += length_field(length);
  // The blank line follows these fields, so the caller must send exactly `length` content bytes
  // next and no further fields.
  head += CLOSE_FIELDS;
  head += "\r\n";
  return head;
}

// CLOSE_FIELDS is not used here, because Connection has to say Upgrade. No length is given either:
// what follows the blank line is WebSocket data.
std::string http_upgrade_response(std::string_view accept_key) {
  std::string answer = status_line(101);
  answer += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  answer += accept_key;
  answer += "\r\n\r\n";
  return answer;
}
