// The log: levels against verbose, the stamp, the 767-byte cut and texts that are
// never read as a format.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "core/log.h"
#include "unit/fixture.h"

namespace {

// Writes entries through the logging calls and reads game.log back, either as texts through
// log_lines or raw through read_file where stamps and exact byte positions matter. Each entry is a
// 15-character stamp, a space and the text. The file grows during a test, so tests that need a
// fresh start delete it first.
class LogTest : public ServerStateTest {};

TEST_F(LogTest, LevelsAgainstVerbose) {
  set_log_verbosity(4);
  log_msg(4, "four\n");
  log_msg(5, "five\n");
  // Below level 0, so even that level is dropped; log_write takes no level and still gets through.
  set_log_verbosity(-1);
  log_msg(0, "zero\n");
  log_write("direct\n");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"four\n", "direct\n"}));
}

TEST_F(LogTest, StampIsFifteenCharactersOfLocalTime) {
  const std::string stamp = log_stamp(0);
  EXPECT_EQ(stamp.size(), 15u);
  // Just the fixed separators are checked, since the digits depend on the local time zone.
  EXPECT_EQ(stamp[3], ' ');
  EXPECT_EQ(stamp[6], ' ');
  EXPECT_EQ(stamp[9], ':');
  log_msg(0, "x\n");
  const std::string log = read_file("game.log");
  ASSERT_EQ(log.size(), 15u + 1 + 2);
  EXPECT_EQ(log.substr(15), " x\n");
}

TEST_F(LogTest, ArgumentsAreNotReadAsFormats) {
  log_msg(0, "%s said %s\n", "bob", "%s%n%d");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"bob said %s%n%d\n"}));
}

TEST_F(LogTest, LongTextsAreCutKeepingTheirNewline) {
  log_msg(0, "%s\n", std::string(2000, 'a').c_str());
  log_msg(0, "%s", std::string(2000, 'b').c_str());
  log_msg(0, "next\n");
  const std::string log = read_file("game.log");
  // A full entry is 16 + 767 = 783 bytes. The first text keeps its newline by giving up one more
  // letter; the second had none and gets none, so the third entry starts directly after it, at
  // byte 1566.
  const std::string first = log.substr(0, 16 + 767);
  EXPECT_EQ(first.substr(16), std::string(766, 'a') + "\n");
  EXPECT_EQ(log.substr(16 + 767, 16 + 767).substr(16), std::string(767, 'b'));
  EXPECT_EQ(log.substr(2 * (16 + 767) + 15), " next\n");
}

TEST_F(LogTest, ControlBytesAreEscapedSoEveryEntryIsOneLine) {
  struct Case {
    std::string argument, written;
  };
  // Backslashes are doubled so that a typed \x0a cannot be confused with an escaped newline. Only
  // the newline that ends the finished text stays raw.
  const Case cases[] = {
      {"bogus\nDec 12 12:00:00 #lineblox-root authenticated successfully for op status",
       "bogus\\x0aDec 12 12:00:00 #lineblox-root authenticated successfully for op status"},
      {"cr\rtab\tbell\x07" "del\x7f", "cr\\x0dtab\\x09bell\\x07del\\x7f"},
      {"colour \x0c\x14text", "colour \\x0c\\x14text"},
      {"back\\slash \\x0a", "back\\\\slash \\\\x0a"},
      {"high bytes \xc3\xa9 stay", "high bytes \xc3\xa9 stay"},
      {"ends in newline\n", "ends in newline\\x0a"},
  };
  for (const Case& c : cases) {
    std::remove("game.log");
    log_msg(0, "#%s-%s - Invalid Command - %s\n", "lineblox", "eve", c.argument.c_str());
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{"#lineblox-eve - Invalid Command - " + c.written + "\n"})
        << c.argument;
  }

  // Escaping can only lengthen a text; the cut still bounds the entry.
  std::remove("game.log");
  log_write("%s\n", std::string(2000, '\n').c_str());
  const std::vector<std::string> cut = log_lines();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), LOG_TEXT_MAX);
  EXPECT_EQ(cut[0].back(), '\n');

  // The server's own lines (the banner) are written as they are.
  std::remove("game.log");
  // One stamp covers the whole block, and its inner newlines stay unescaped.
  log_server_lines(0, "\nbanner\n----\n");
  EXPECT_EQ(read_file("game.log").substr(15), " \nbanner\n----\n");
}

TEST_F(LogTest, DeletedLogIsCreatedAgain) {
  log_msg(0, "one\n");
  // A file handle kept open across entries would go on writing to the deleted file, and "two"
  // would be lost.
  std::remove("game.log");
  log_msg(0, "two\n");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"two\n"}));
}

}  // namespace
