// Cutting the server's bytes into messages: a logged-in session's messages end at 0xFF
// only (a chat text holding a line feed stays one message), the pre-login answers at a
// line feed or 0xFF; each input is given whole, in two pieces and byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/line_splitter.h"

using namespace client;

namespace {

std::vector<std::string> split(Framing framing, const std::string& bytes, std::size_t piece) {
  LineSplitter splitter(framing);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    splitter.add(std::string_view(bytes).substr(at, piece));
    while (auto line = splitter.next()) lines.push_back(*line);
  }
  return lines;
}

TEST(LineSplitter, FramingsWholeSplitAndByteByByte) {
  struct Case {
    const char* name;
    Framing framing;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"chat with a line feed stays one message", Framing::GAME,
       "pline 3 \x04one\ntwo\xffplayerleave 3\xff", {"pline 3 \x04one\ntwo", "playerleave 3"}},
      {"an unended message waits", Framing::GAME, "f 1 \"33\xff" "endga", {"f 1 \"33"}},
      {"empty messages are kept", Framing::GAME, "\xff\xff", {"", ""}},
      {"query answers end at line feeds", Framing::PLAIN, "\"lineblox\" \"\" 1 6 0 1\n+OK\n",
       {"\"lineblox\" \"\" 1 6 0 1", "+OK"}},
      {"a refusal ends at 0xFF", Framing::PLAIN, "noconnecting Server is Full!\xff",
       {"noconnecting Server is Full!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {c.bytes.size(), c.bytes.size() / 2 + 1, std::size_t{1}}) {
      EXPECT_EQ(split(c.framing, c.bytes, piece), c.lines) << "pieces of " << piece;
    }
  }
}

TEST(LineSplitter, AnOverlongMessageIsDroppedUpToItsEnd) {
  LineSplitter splitter(Framing::GAME);
  splitter.add(std::string(70 * 1024, 'x'));
  EXPECT_FALSE(splitter.next());
  EXPECT_LT(splitter.pending(), 1024u) << "the unended message is not kept whole";
  splitter.add(std::string(100, 'y') + "\xff" + "playerleave 2\xff");
  auto line = splitter.next();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "playerleave 2") << "the tail of the dropped message is no message";
  EXPECT_FALSE(splitter.next());
}

}  // namespace
