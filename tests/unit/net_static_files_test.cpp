// Files of the web root: what a request path may name, the escapes refused before the
// file system is asked, and a root whose neighbour and whose links point outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/static_files.h"

namespace {

namespace fs = std::filesystem;

// A status of 0 means the path was accepted, and only then is `relative` compared, so refused rows
// leave it empty. gtest builds test names from `name`, so it must be unique and hold just letters,
// digits and underscores.
struct PathCase {
  const char* name;
  std::string path;
  int status;
  std::string relative;
};

// gtest finds this by argument-dependent lookup, so it has to share PathCase's namespace; without
// it a failure would dump the struct's raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class RequestPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPath, DecodesOrRefuses) {
  std::string relative;
  EXPECT_EQ(decode_request_path(GetParam().path, relative), GetParam().status);
  // What a refusal leaves in the out string is not part of the contract checked here.
  if (GetParam().status == 0) {
    EXPECT_EQ(relative, GetParam().relative);
  }
}

// Percent escapes are decoded exactly once, before the segments are judged: "%2e%2e" becomes ".."
// and gets 400, while "%252e%252e" becomes the plain name "%2e%2e" and passes. A path ending in a
// slash gains index.html. Other names that begin with a dot get 404 instead of 400, and the length
// limit falls between 255 and 256 bytes in a segment.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestPath,
    ::testing::Values(
        PathCase{"root", "/", 0, "index.html"},
        PathCase{"file", "/app.js", 0, "app.js"},
        PathCase{"nested", "/a/b.css", 0, "a/b.css"},
        PathCase{"directory_index", "/a/", 0, "a/index.html"},
        PathCase{"encoded_name", "/my%20page.html", 0, "my page.html"},
        PathCase{"dot_dot", "/../etc/passwd", 400, ""},
        PathCase{"dot_dot_inside", "/a/../../etc/passwd", 400, ""},
        PathCase{"dot", "/./index.html", 400, ""},
        PathCase{"encoded_dot_dot", "/%2e%2e/etc/passwd", 400, ""},
        PathCase{"encoded_dot_dot_upper", "/%2E%2E/etc/passwd", 400, ""},
        PathCase{"mixed_dot_dot", "/.%2e/etc/passwd", 400, ""},
        PathCase{"encoded_slash", "/..%2fetc%2fpasswd", 400, ""},
        PathCase{"encoded_backslash", "/..%5cetc", 400, ""},
        PathCase{"double_encoded", "/%252e%252e/etc", 0, "%2e%2e/etc"},
        PathCase{"absolute_path", "//etc/passwd", 400, ""},
        PathCase{"encoded_absolute", "/%2fetc/passwd", 400, ""},
        PathCase{"nul", "/index.html%00.txt", 400, ""},
        PathCase{"control_byte", "/a%0ab", 400, ""},
        PathCase{"broken_escape", "/a%2", 400, ""},
        PathCase{"bad_hex", "/a%zz", 400, ""},
        PathCase{"hidden_file", "/.git/config", 404, ""},
        PathCase{"encoded_hidden_file", "/%2egit/config", 404, ""},
        PathCase{"long_segment", "/" + std::string(256, 'a'), 400, ""},
        PathCase{"longest_segment", "/" + std::string(255, 'a'), 0, std::string(255, 'a')},
        PathCase{"relative", "index.html", 400, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentType, ComesFromAFixedTable) {
  EXPECT_EQ(content_type_of("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_of("a/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_of("style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_of("game.wasm"), "application/wasm");
  EXPECT_EQ(content_type_of("icon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_of("README"), "application/octet-stream");
  EXPECT_EQ(content_type_of("x.php"), "application/octet-stream");
}

// A scratch directory holding the root "web", a secret beside it and links out of it.
class WebRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/lineblox-webroot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    // The root sits one level below the scratch directory, so "../secret.txt" seen from it names a
    // file that really exists; an escape would show up as the body "outside".
    root_ = (base_ / "web").string();
    fs::create_directories(base_ / "web" / "sub");
    // Has no index.html, so a request for it can succeed only if a listing is made up.
    fs::create_directories(base_ / "web" / "empty");
    write(base_ / "web" / "index.html", "<p>page</p>");
    write(base_ / "web" / "sub" / "index.html", "sub page");
    write(base_ / "web" / "app.js", "let a = 1;");
    write(base_ / "secret.txt", "outside");
    fs::create_symlink(base_ / "secret.txt", base_ / "web" / "absolute-link.txt");
    // A relative target is resolved from the directory holding the link, so this lands on the
    // secret beside the root.
    fs::create_symlink("../secret.txt", base_ / "web" / "relative-link.txt");
    fs::create_symlink("app.js", base_ / "web" / "inner-link.js");
    // A directory link lets the escape happen in the middle of a path, as in "/top/etc/passwd",
    // where the last component is no link of the root's own.
    fs::create_symlink("/", base_ / "web" / "top");
  }
  // remove_all deletes symbolic links without following them; that matters here because "top"
  // points at the real "/".
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // any test reads them.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path base_;
  std::string root_;
};

// Both ways of opening beneath the root: the kernel's (openat2) and the real-path check
// used where that call is missing or filtered.
class WebRootBothWays : public WebRoot, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WebRoot::SetUp();
    // True forces the real-path check. The switch is not a member of the fixture, so it outlives
    // the test unless TearDown puts it back.
    set_openat2_missing_for_tests(GetParam());
  }
  void TearDown() override {
    set_openat2_missing_for_tests(false);
    WebRoot::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Opens, WebRootBothWays, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "RealPathCheck" : "Openat2");
                         });

TEST_P(WebRootBothWays, ServesTheFilesBeneathIt) {
  // "/" has no extension; the HTML type below comes from the index.html it decodes to.
  StaticFile file = read_static_file(root_, "/");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "<p>page</p>");
  EXPECT_EQ(file.content_type, "text/html; charset=utf-8");
  file = read_static_file(root_, "/app.js");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "let a = 1;");
  EXPECT_EQ(read_static_file(root_, "/sub/").body, "sub page");
  // A link that stays inside the root is followed.
  EXPECT_EQ(read_static_file(root_, "/inner-link.js").body, "let a = 1;");
}

TEST_P(WebRootBothWays, ServesNothingFromOutsideAndNoListing) {
  // Several of these decode without error and must fail at the open: "/sub" names a directory,
  // "/empty/" becomes a missing empty/index.html, and "/index.html/" looks for a file beneath a
  // file.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/absolute-link.txt",
                           "/relative-link.txt", "/top/etc/passwd", "/top/tmp", "/sub",
                           "/empty/", "/empty", "/missing.html", "/index.html/",
                           "//secret.txt"}) {
    const StaticFile file = read_static_file(root_, path);
    // The refusals come from different stages with different statuses, so the test asks just for
    // anything but 200.
    EXPECT_NE(file.status, 200) << path;
    EXPECT_TRUE(file.body.empty()) << path;
  }
}

// "/" itself decodes, so this 404 comes from failing to open the root.
TEST_F(WebRoot, AMissingRootServesNothing) {
  EXPECT_EQ(read_static_file((base_ / "nowhere").string(), "/").status, 404);
}

}  // namespace
