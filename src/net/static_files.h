// The page's files under the web root. A request path is decoded and checked segment by
// segment (no "..", no ".", no hidden names, no encoded slash or NUL, no empty segment)
// and then opened beneath the root by the kernel's own rule (openat2 RESOLVE_BENEATH,
// or where that call is missing, the real path compared with the root's), so nothing
// outside the root is served whatever the path or a link inside the root says. Regular
// files only: a directory answers with its index.html when the path ends in "/", never
// with a listing. Content types come from a fixed table of extensions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Files above this size are not served (the page is some hundreds of KiB).
constexpr std::size_t STATIC_FILE_MAX = 16u << 20;
// A decoded segment longer than a file name can be is refused.
constexpr std::size_t PATH_SEGMENT_MAX = 255;

struct StaticFile {
  int status = 0;  // 200, or the error status to answer (400, 404, 500)
  std::string content_type;
  std::string body;
};

// The path below the root that a request path names ("a/b.js"; "index.html" for "/"),
// or the status to refuse it with: 400 for a malformed or escaping path, 404 for a
// hidden name. `path` is the request target's path, still percent-encoded.
int decode_request_path(std::string_view path, std::string& relative);
// The content type of a file name by its extension ("application/octet-stream" for
// names the table does not know).
std::string_view content_type_of(std::string_view name);
// The web root when the settings name none: the page beside the program when it runs
// from its build tree (a "web" folder holding index.html), else the page installed under
// the program's prefix (PREFIX/share/lineblox/web beside PREFIX/sbin), else `installed`.
std::string default_web_root(const std::string& installed);
// Test hook: true makes every open take the way used where openat2 is missing (the real
// path compared with the root's), so both ways are tested on one kernel.
void set_openat2_missing_for_tests(bool missing);
// Reads the file a request path names under `root`.
StaticFile read_static_file(const std::string& root, std::string_view path);
