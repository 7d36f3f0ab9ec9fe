// The web port's request heads: where a head ends (and what follows it is kept), and
// the table of heads refused with their statuses.
#include <gtest/gtest.h>

#include <string>

#include "net/http_request.h"

namespace {

// The length counts the head together with its closing blank line, so cutting the input there
// leaves exactly the bytes that came after it.
TEST(HttpHeadEnd, FindsTheBlankLineAndLeavesWhatFollows) {
  const std::string head = "GET /play HTTP/1.1\r\nHost: a\r\n\r\n";
  // The literal is split because a, b, c and d are hex digits: unsplit, they would be read as part
  // of the \x85 escape.
  const std::string frames = "\x82\x85" "abcd";
  std::size_t length = 0;
  ASSERT_EQ(find_head_end(head + frames, length), HeadEnd::COMPLETE);
  EXPECT_EQ(length, head.size());
  EXPECT_EQ((head + frames).substr(length), frames);

  // Every proper prefix is incomplete, however it is cut.
  for (std::size_t cut = 0; cut < head.size(); ++cut) {
    // The empty input at cut 0 counts as incomplete too, not as an error.
    EXPECT_EQ(find_head_end(head.substr(0, cut), length), HeadEnd::INCOMPLETE) << cut;
  }
  // Bare line feeds end a head as well: 14 bytes of request line plus two newlines make 16, and
  // "rest" stays outside.
  ASSERT_EQ(find_head_end("GET / HTTP/1.0\n\nrest", length), HeadEnd::COMPLETE);
  EXPECT_EQ(length, 16u);
}

TEST(HttpHeadEnd, EightKibWithoutAnEndIsTooLarge) {
  std::size_t length = 0;
  const std::string start = "GET / HTTP/1.1\r\nX: ";
  // The filler takes what the start and the four closing bytes leave, so the head is exactly 8192
  // bytes with its blank line included.
  std::string head = start + std::string(8192 - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(head.size(), 8192u);
  EXPECT_EQ(find_head_end(head, length), HeadEnd::COMPLETE);
  // One more byte makes 8193, which is too large even though the blank line is there.
  head.insert(start.size(), "a");
  EXPECT_EQ(find_head_end(head, length), HeadEnd::TOO_LARGE);
  // At 8191 bytes without an end more input is still awaited; at 8192 no end could fit within the
  // limit, so the answer is final.
  EXPECT_EQ(find_head_end(std::string(8191, 'a'), length), HeadEnd::INCOMPLETE);
  EXPECT_EQ(find_head_end(std::string(8192, 'a'), length), HeadEnd::TOO_LARGE);
}

// Status 0 means accepted. The target is split at the question mark, which belongs to neither
// part. Field names are found by their lower-case form, and the spaces around a value are dropped.
TEST(HttpHead, ReadsAGoodRequest) {
  const HeadParse parsed = parse_request_head(
      "GET /js/app.js?v=3 HTTP/1.1\r\nHost: lineblox.local:31458\r\n"
      "Connection: keep-alive, Upgrade\r\nUpgrade:  websocket \r\n\r\n");
  ASSERT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.request.method, "GET");
  EXPECT_EQ(parsed.request.path, "/js/app.js");
  EXPECT_EQ(parsed.request.query, "v=3");
  EXPECT_EQ(parsed.request.minor_version, 1);
  EXPECT_EQ(parsed.request.field("host"), "lineblox.local:31458");
  EXPECT_EQ(parsed.request.field("upgrade"), "websocket");
  // Tokens are matched one by one in the comma-separated value and without regard to case:
  // "upgrade" is found in "keep-alive, Upgrade".
  EXPECT_TRUE(parsed.request.field_has_token("connection", "upgrade"));
  EXPECT_FALSE(parsed.request.field_has_token("connection", "close"));
}

struct HeadCase {
  const char* name;
  // A std::string, not a C string, because one case carries a NUL byte inside its head.
  std::string head;
  // 0 for a head that is accepted, otherwise the HTTP status it is refused with.
  int status;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw head.
void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class HeadStatus : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadStatus, IsAnsweredWithItsStatus) {
  EXPECT_EQ(parse_request_head(GetParam().head).status, GetParam().status);
}

// Put into the HTTP/1.1 cases that test something else, since a missing Host alone already gives
// 400.
const std::string HOST = "Host: h\r\n";

// Most rows break one thing in an otherwise good head, so the status can be traced to it. The
// target limit counts the slash: 1 + 2047 bytes pass, 1 + 2048 give 414. The NUL case passes its
// length, 19, because the literal would otherwise end at the NUL. Row names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadStatus,
    ::testing::Values(
        HeadCase{"http10_without_host", "GET / HTTP/1.0\r\n\r\n", 0},
        HeadCase{"bare_lf_lines", "GET / HTTP/1.1\nHost: h\n\n", 0},
        HeadCase{"post", "POST / HTTP/1.1\r\n" + HOST + "\r\n", 405},
        HeadCase{"head_method", "HEAD / HTTP/1.1\r\n" + HOST + "\r\n", 0},
        HeadCase{"put", "PUT / HTTP/1.1\r\n" + HOST + "\r\n", 405},
        HeadCase{"lower_case_get", "get / HTTP/1.1\r\n" + HOST + "\r\n", 405},
        HeadCase{"http2", "GET / HTTP/2.0\r\n" + HOST + "\r\n", 505},
        HeadCase{"http09_style", "GET /\r\n\r\n", 400},
        HeadCase{"garbage_version", "GET / HTTX/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"two_spaces", "GET  / HTTP/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"trailing_space", "GET / HTTP/1.1 \r\n" + HOST + "\r\n", 400},
        HeadCase{"absolute_form", "GET http://h/ HTTP/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"asterisk", "GET * HTTP/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"fragment", "GET /a#b HTTP/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"high_byte_in_target", "GET /\xc3\xa9 HTTP/1.1\r\n" + HOST + "\r\n", 400},
        HeadCase{"nul_in_target", std::string("GET /a\0b HTTP/1.1\r\n", 19) + HOST + "\r\n", 400},
        HeadCase{"target_2048", "GET /" + std::string(2047, 'a') + " HTTP/1.1\r\n" + HOST + "\r\n", 0},
        HeadCase{"target_2049", "GET /" + std::string(2048, 'a') + " HTTP/1.1\r\n" + HOST + "\r\n", 414},
        HeadCase{"missing_host", "GET / HTTP/1.1\r\n\r\n", 400},
        HeadCase{"two_hosts", "GET / HTTP/1.1\r\n" + HOST + HOST + "\r\n", 400},
        HeadCase{"space_before_colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        HeadCase{"no_colon", "GET / HTTP/1.1\r\n" + HOST + "Junk\r\n\r\n", 400},
        HeadCase{"folded_line", "GET / HTTP/1.1\r\n" + HOST + "X: a\r\n b\r\n\r\n", 400},
        HeadCase{"control_byte_in_value", "GET / HTTP/1.1\r\n" + HOST + "X: a\x01\r\n\r\n", 400},
        HeadCase{"bare_cr_in_value", "GET / HTTP/1.1\r\n" + HOST + "X: a\rb\r\n\r\n", 400},
        HeadCase{"body_length", "GET / HTTP/1.1\r\n" + HOST + "Content-Length: 5\r\n\r\n", 400},
        HeadCase{"zero_length", "GET / HTTP/1.1\r\n" + HOST + "Content-Length: 0\r\n\r\n", 0},
        HeadCase{"chunked_body", "GET / HTTP/1.1\r\n" + HOST + "Transfer-Encoding: chunked\r\n\r\n", 400},
        HeadCase{"empty_head", "\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
