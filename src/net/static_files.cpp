// Serving files beneath the web root. The path check refuses every spelling of an
// escape before the file system is asked; the open beneath the root is the second
// line, which also holds against a symbolic link inside the root that points out.
#include "net/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/text.h"
#include "net/http_request.h"

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType CONTENT_TYPES[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".webmanifest", "application/manifest+json"},
};

constexpr std::string_view INDEX_FILE = "index.html";

// The file descriptor closes with its owner.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool openat2_missing_for_tests = false;

// The kernel resolves the path and refuses any step (a "..", an absolute link) that
// leaves the directory; -1 with ENOSYS where the call does not exist (or EPERM where a
// system call filter refuses it).
int open_beneath(int root_fd, const std::string& relative) {
  if (openat2_missing_for_tests) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = OPEN_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
}

// Without openat2: the real path of the file must lie inside the real path of the root.
int open_checked(const std::string& root, const std::string& relative) {
  std::unique_ptr<char, decltype(&std::free)> real_root(::realpath(root.c_str(), nullptr),
                                                        &std::free);
  const std::string full = root + "/" + relative;
  std::unique_ptr<char, decltype(&std::free)> real_file(::realpath(full.c_str(), nullptr),
                                                        &std::free);
  if (!real_root || !real_file) return -1;
  const std::string_view base = real_root.get();
  const std::string_view file = real_file.get();
  const bool inside = file.size() > base.size() && file.substr(0, base.size()) == base &&
                      (base == "/" || file[base.size()] == '/');
  if (!inside) {
    errno = EXDEV;
    return -1;
  }
  return ::open(real_file.get(), OPEN_FLAGS | O_NOFOLLOW);
}

int open_under_root(const std::string& root, const std::string& relative) {
  Descriptor root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.fd < 0) return -1;
  const int fd = open_beneath(root_fd.fd, relative);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  return open_checked(root, relative);
}

StaticFile failure(int status) {
  StaticFile file;
  file.status = status;
  return file;
}

}  // namespace

int decode_request_path(std::string_view path, std::string& relative) {
  relative.clear();
  if (path.empty() || path.front() != '/') return 400;
  path.remove_prefix(1);
  std::string segment;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view raw = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (raw.empty()) {
      if (!last) return 400;  // "//": an empty segment
      relative += INDEX_FILE;  // "/" or "dir/": the directory's index
      return 0;
    }
    if (!percent_decode(raw, segment)) return 400;
    if (segment == "." || segment == ".." || segment.size() > PATH_SEGMENT_MAX) return 400;
    for (char c : segment) {
      if (c == '/' || c == '\\' || is_control_byte(c)) return 400;
    }
    if (segment.front() == '.') return 404;  // hidden files are not part of the page
    relative += segment;
    if (last) return 0;
    relative += '/';
    path.remove_prefix(slash + 1);
  }
}

std::string_view content_type_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const ContentType& known : CONTENT_TYPES) {
      if (same_text_ignoring_case(extension, known.extension)) return known.type;
    }
  }
  return "application/octet-stream";
}

void set_openat2_missing_for_tests(bool missing) { openat2_missing_for_tests = missing; }

std::string default_web_root(const std::string& installed) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Beside the program in its build tree; or installed under the program's own prefix
    // (PREFIX/sbin/lineblox-server, PREFIX/share/lineblox/web), whatever prefix the
    // build was configured with.
    for (const std::filesystem::path& root :
         {program.parent_path() / "web",
          program.parent_path().parent_path() / "share" / "lineblox" / "web"}) {
      if (std::filesystem::is_regular_file(root / INDEX_FILE, error)) return root.string();
    }
  }
  return installed;
}

StaticFile read_static_file(const std::string& root, std::string_view path) {
  std::string relative;
  if (const int status = decode_request_path(path, relative); status != 0) return failure(status);
  Descriptor file(open_under_root(root, relative));
  if (file.fd < 0) return failure(404);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > STATIC_FILE_MAX) {
    return failure(404);
  }
  StaticFile found;
  found.body.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  while (have < found.body.size()) {
    const ssize_t got = ::read(file.fd, found.body.data() + have, found.body.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return failure(500);  // shrunk or unreadable under us
    have += static_cast<std::size_t>(got);
  }
  found.status = 200;
  found.content_type = std::string(content_type_of(relative));
  return found;
}
