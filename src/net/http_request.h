// The request head of the web port, read strictly: where a head ends (at most 8 KiB),
// and what it says (method, target, version, header fields). A head this parser does
// not accept comes back with the plain error status to answer; nothing here writes to
// a peer. Only GET and HEAD are served, so no body is ever read: a head announcing one
// is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The longest head taken, its blank line included; a longer one is refused with 431.
constexpr std::size_t HTTP_HEAD_MAX = 8192;
// The longest request target; a longer one is refused with 414.
constexpr std::size_t HTTP_TARGET_MAX = 2048;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: the path, and the query after '?'
  std::string path;    // the target up to '?', still percent-encoded
  std::string query;   // after '?', without it
  int minor_version = 1;  // HTTP/1.x
  // Header fields in the order sent, names in lower case, values without the white
  // space around them.
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of the one field of that name (lower case); nothing when it is missing
  // or sent more than once.
  std::optional<std::string_view> field(std::string_view name) const;
  // Whether a field of that name lists `token` (comma-separated, letter case ignored),
  // over every line of that name.
  bool field_has_token(std::string_view name, std::string_view token) const;
};

enum class HeadEnd { INCOMPLETE, COMPLETE, TOO_LARGE };

// Where the head in `bytes` ends: COMPLETE with `length` set to the bytes of the head
// (its blank line included; what follows belongs to the next protocol), INCOMPLETE
// while more may come, TOO_LARGE when HTTP_HEAD_MAX bytes hold no end. A line ends at
// CRLF; a bare LF is taken as well.
HeadEnd find_head_end(std::string_view bytes, std::size_t& length);

struct HeadParse {
  int status = 0;  // 0: accepted; otherwise the error status to answer
  HttpRequest request;
};

// Reads a complete head (as find_head_end cut it). Statuses: 400 for anything
// malformed (the request line, a field line, a folded line, a control byte, a missing
// or repeated Host in HTTP/1.1, a body announced), 405 for a method other than GET
// and HEAD, 414 for a target over HTTP_TARGET_MAX, 505 for a version other than HTTP/1.0 and 1.1.
HeadParse parse_request_head(std::string_view head);

// `text` with its %XX escapes decoded into `out`; false for a broken escape. A '+'
// stays a '+'.
bool percent_decode(std::string_view text, std::string& out);
// `bytes` with every byte but the unreserved ones (letters, digits, '-', '.', '_', '~')
// written as %XX: a query value that percent_decode gives back byte for byte.
std::string percent_encode(std::string_view bytes);
// The decoded value of the first `name=value` pair of a query ('&' between pairs);
// nothing when no pair has that name or its value holds a broken escape.
std::optional<std::string> query_value(std::string_view query, std::string_view name);
