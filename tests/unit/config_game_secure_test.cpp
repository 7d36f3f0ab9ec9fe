// game.secure: the template's exact bytes and how the password line is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "config/game_secure.h"
#include "config/settings.h"
#include "support/config_files.h"
#include "unit/fixture.h"

namespace {

using GameSecureTest = ServerStateTest;

// The written template must read back without complaint: its password line is empty and its
// remaining text is comment to the reader, so no unknown identifier is logged.
TEST_F(GameSecureTest, TemplateByteForByteAndReadsAsNoPassword) {
  ASSERT_EQ(write_game_secure(), 0);
  EXPECT_EQ(read_file("game.secure"), config_files::GAME_SECURE_TEMPLATE);
  // A value set beforehand shows that the reader really empties the password and does not merely
  // leave it untouched.
  server.settings.op_password = "stale";
  ASSERT_EQ(read_game_secure(server.settings.op_password), 0);
  EXPECT_EQ(server.settings.op_password, "");
  const std::string log = read_file("game.log");
  EXPECT_NE(log.find(" Wrote new security configuration to game.secure\n"), std::string::npos);
  EXPECT_NE(log.find(" Read security configuration from game.secure\n"), std::string::npos);
  EXPECT_EQ(log.find("Unknown Identifier"), std::string::npos);
}

TEST_F(GameSecureTest, MissingFileEmptiesThePassword) {
  server.settings.op_password = "stale";
  EXPECT_EQ(read_game_secure(server.settings.op_password), -1);
  // The old password must not stay in force once the file is gone, so it is emptied although the
  // read returns -1.
  EXPECT_EQ(server.settings.op_password, "");
  EXPECT_FALSE(file_exists("game.log"));
}

TEST_F(GameSecureTest, ReadingRules) {
  // Rows run in order on the same password variable. After "later line wins" leaves "two", the
  // verbose=3 row expects an empty password, so the reader must clear it before parsing.
  const struct {
    const char* what;
    std::string file;
    std::string password;
    std::string unknown;  // the logged line, if any
  } cases[] = {
      {"plain", "op_password=qz8opw\n", "qz8opw", ""},
      {"cut to 11", "op_password=abcdefghijklmnop\n", "abcdefghijk", ""},
      {"ends at white space", "  op_password = pass word\n", "pass", ""},
      {"ends at tab", "op_password=pw\tx\n", "pw", ""},
      {"comment", "op_password=pw# note\n", "pw", ""},
      {"key in capitals", "OP_PASSWORD=Secret\n", "Secret", ""},
      {"nothing after '='", "op_password=\n", "", ""},
      {"later line wins", "op_password=one\nop_password=two\n", "two", ""},
      {"other keys are unknown here", "verbose=3\n", "", "verbose=3"},
      {"no sections in this file", "[x]\n", "", "[x]"},
      {"empty key", "=pw\n", "", "=pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries of an earlier row would otherwise be found by the searches below.
    std::filesystem::remove("game.log");
    write_file("game.secure", c.file);
    // Unknown lines are logged but do not fail the read.
    ASSERT_EQ(read_game_secure(server.settings.op_password), 0);
    EXPECT_EQ(server.settings.op_password, c.password);
    const std::string log = read_file("game.log");
    if (c.unknown.empty()) {
      EXPECT_EQ(log.find("Unknown Identifier"), std::string::npos);
    } else {
      EXPECT_NE(log.find(" game.secure: Unknown Identifier: " + c.unknown + "\n"),
                std::string::npos)
          << log;
    }
  }
}

// The template is where the operator writes the password: it is created for the
// server's user alone, even under a permissive umask, and a file that others may read
// is reported (group or world read; write or execute bits alone are not).
TEST_F(GameSecureTest, TemplateIsPrivateAndAReadableFileIsReported) {
  // With no umask to remove bits, the 0600 checked below must come from the mode the writer itself
  // asks for.
  const mode_t old_umask = ::umask(0);
  ASSERT_EQ(write_game_secure(), 0);
  ::umask(old_umask);
  struct stat status {};
  ASSERT_EQ(::stat("game.secure", &status), 0);
  // The mask drops the file type and keeps the permission bits, including set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  const std::string warning =
      " WARNING: game.secure is readable by other users and holds the operator password "
      "(chmod 600 game.secure)\n";
  // The rows separate reading from the other rights: 0620 and 0602 let others write and stay
  // silent, while 0640 and 0604 each add a single read bit and are reported.
  const struct {
    mode_t mode;
    bool warned;
  } cases[] = {{0600, false}, {0400, false}, {0620, false}, {0602, false},
               {0640, true},  {0604, true},  {0644, true},  {0444, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    std::filesystem::remove("game.log");
    // The mode is set directly on the existing file, so the umask has no part in it.
    ASSERT_EQ(::chmod("game.secure", c.mode), 0);
    warn_if_game_secure_exposed();
    EXPECT_EQ(read_file("game.log").find(warning) != std::string::npos, c.warned)
        << read_file("game.log");
  }
  std::filesystem::remove("game.log");
  std::filesystem::remove("game.secure");
  // A missing file exposes nothing and must not cause a log entry.
  warn_if_game_secure_exposed();
  EXPECT_FALSE(file_exists("game.log"));
}

TEST_F(GameSecureTest, TemplateCannotBeCreated) {
  // A directory under that name makes creating the file fail, even for a user whom permissions
  // would not stop.
  std::filesystem::create_directory("game.secure");
  EXPECT_EQ(write_game_secure(), -1);
  EXPECT_FALSE(file_exists("game.log"));
}

}  // namespace
