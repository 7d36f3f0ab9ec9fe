// The server.winlist table and game.winlist: the record layout, the validity scan on reading
// and the atomic write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "config/winlist.h"
#include "unit/file_size_cap.h"
#include "unit/fixture.h"

namespace {

// Checks how the 100-row score table is turned into a byte image, judged valid or not, and moved
// to and from game.winlist. Rows built by the helpers go into a table, winlist_image supplies the
// expected bytes, and the file tests compare those bytes or the rows read back. The file tests
// share server.winlist and the scratch directory's game.winlist and game.log, so a step that must
// not see earlier rows or log entries clears them first.
constexpr const char* INVALID_MESSAGE = " Invalid Winlist - Resetting to 0!\n";

WinlistEntry entry(char kind, const std::string& name, std::uint64_t score) {
  WinlistEntry row;
  row.kind = kind;
  row.set_name(name);
  row.score = score;
  row.used = 1;
  return row;
}

// A table whose rows 0..n-1 hold valid entries, highest score first.
WinlistTable valid_table(int rows) {
  WinlistTable table{};
  for (int i = 0; i < rows; ++i) {
    // Even rows are players and odd rows teams, with scores falling from 1000: row 1 is the team
    // "name1" with score 999.
    table[i] = entry(i % 2 == 0 ? KIND_PLAYER : KIND_TEAM, "name" + std::to_string(i),
                     static_cast<std::uint64_t>(1000 - i));
  }
  return table;
}

void expect_same_rows(const WinlistTable& actual, const WinlistTable& expected) {
  for (int i = 0; i < WINLIST_ROWS; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(actual[i].used, expected[i].used);
    EXPECT_EQ(actual[i].score, expected[i].score);
    // Kind and name mean nothing in an unused row, and clear_winlist leaves old ones there, so
    // only used and score are compared for it.
    if (expected[i].used != 0) {
      EXPECT_EQ(actual[i].kind, expected[i].kind);
      EXPECT_EQ(actual[i].name_text(), expected[i].name_text());
    }
  }
}

TEST(WinlistImage, RecordLayout) {
  WinlistTable table{};
  table[0] = entry(KIND_TEAM, "Bob", 0x0102030405060708ull);
  table[1] = entry(KIND_PLAYER, std::string(40, 'n'), 3);  // name cut to 30
  const std::string image = winlist_image(table);
  ASSERT_EQ(image.size(), 4800u);

  // A record is 48 bytes: kind at 0, name at 1 to 31, score at 32 to 39, used at 40. The zero fill
  // also requires bytes 41 to 47 to be zero.
  std::string record0(48, '\0');
  record0[0] = 't';
  record0.replace(1, 3, "Bob");
  // The score is stored low byte first, so 0x0102030405060708 begins with 08.
  record0.replace(32, 8, "\x08\x07\x06\x05\x04\x03\x02\x01", 8);
  record0[40] = 1;
  EXPECT_EQ(image.substr(0, 48), record0);

  std::string record1(48, '\0');
  record1[0] = 'p';
  // Thirty characters fill bytes 1 to 30, and byte 31 stays zero to end the name.
  record1.replace(1, 30, std::string(30, 'n'));
  record1[32] = 3;
  record1[40] = 1;
  EXPECT_EQ(image.substr(48, 48), record1);
  EXPECT_EQ(image.substr(96), std::string(4800 - 96, '\0'));
}

class WinlistFileTest : public ServerStateTest {
 protected:
  static std::string image_of(const WinlistTable& table) { return winlist_image(table); }
  // A missing game.log reads as an empty string, so it counts as nothing logged.
  static bool logged_invalid() {
    return read_file("game.log").find(INVALID_MESSAGE) != std::string::npos;
  }
};

TEST_F(WinlistFileTest, ValidityScan) {
  // The table is taken by value, so each case changes its own copy and calls can be nested to
  // change two rows.
  const auto with = [](WinlistTable table, int row, auto change) {
    change(table[row]);
    return table;
  };
  const struct {
    const char* what;
    WinlistTable table;
    bool valid;
  } cases[] = {
      {"five valid rows", valid_table(5), true},
      {"full table", valid_table(100), true},
      {"kind 'x' in row 2", with(valid_table(5), 2, [](WinlistEntry& r) { r.kind = 'x'; }),
       false},
      {"score 0 in a used row", with(valid_table(5), 4, [](WinlistEntry& r) { r.score = 0; }),
       false},
      {"31-byte name", with(valid_table(5), 1, [](WinlistEntry& r) { r.name.fill('z'); }),
       false},
      {"30-character name", with(valid_table(5), 1, [](WinlistEntry& r) {
         // The longest name that passes: its 31st byte is still zero, unlike the case above, where
         // all 31 bytes are filled.
         r.set_name(std::string(30, 'z'));
       }),
       true},
      {"used byte other than 1", with(valid_table(5), 3, [](WinlistEntry& r) { r.used = 7; }),
       true},
      {"row 0 empty hides a bad row 1",
       with(with(valid_table(2), 0, [](WinlistEntry& r) { r.used = 0; }), 1,
            [](WinlistEntry& r) { r.kind = 'x'; }),
       true},
      {"bad row after the first empty one",
       with(valid_table(3), 5, [](WinlistEntry& r) {
         // Rows 0 to 2 are used, so the scan ends at row 3 and never reaches the bad kind in row
         // 5.
         r.used = 1;
         r.kind = 'x';
       }),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(winlist_valid(c.table), c.valid);
    // Without this, the message from an earlier invalid case would still be found in the log.
    std::filesystem::remove("game.log");
    clear_winlist(server.winlist);
    write_file("game.winlist", image_of(c.table));
    read_winlist(server.winlist);
    EXPECT_EQ(logged_invalid(), !c.valid);
    if (c.valid) {
      expect_same_rows(server.winlist, c.table);
    } else {
      // One bad row empties the whole table, including the valid rows before it. The OR is zero
      // only if both fields are.
      for (const auto& row : server.winlist) EXPECT_EQ(row.used | row.score, 0u);
    }
  }
}

TEST_F(WinlistFileTest, ShortFileOnlyCoversItsRows) {
  server.winlist[10] = entry(KIND_PLAYER, "earlier", 5);
  server.winlist[11] = entry(KIND_PLAYER, "partial", 4);
  const WinlistTable ten = valid_table(10);
  // 480 bytes are exactly ten records, so rows 10 and 11 must keep what was set above.
  std::string image = image_of(ten).substr(0, 480);
  write_file("game.winlist", image);
  read_winlist(server.winlist);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(server.winlist[i].name_text(), ten[i].name_text());
  EXPECT_EQ(server.winlist[10].name_text(), "earlier");

  // A trailing partial record leaves its row as it was.
  std::string partial = image_of(valid_table(12)).substr(0, 11 * 48 + 20);
  // 548 bytes hold rows 0 to 10 and the first 20 bytes of row 11. Those 20 already include all of
  // "name11", so copying the fragment would show in the name check below.
  write_file("game.winlist", partial);
  read_winlist(server.winlist);
  EXPECT_EQ(server.winlist[10].name_text(), "name10");
  EXPECT_EQ(server.winlist[11].name_text(), "partial");
  EXPECT_FALSE(logged_invalid());
}

TEST_F(WinlistFileTest, BytesPastTheTableAreIgnored) {
  // The extra 48 bytes would form a row 100 with the invalid kind 'x', which must neither be
  // stored nor reset the table.
  write_file("game.winlist", image_of(valid_table(3)) + std::string(48, 'x'));
  read_winlist(server.winlist);
  expect_same_rows(server.winlist, valid_table(3));
  EXPECT_FALSE(logged_invalid());
}

TEST_F(WinlistFileTest, MissingFileLeavesTheTable) {
  server.winlist[0] = entry(KIND_PLAYER, "kept", 9);
  read_winlist(server.winlist);
  EXPECT_EQ(server.winlist[0].name_text(), "kept");
  EXPECT_FALSE(file_exists("game.log"));
}

TEST_F(WinlistFileTest, WriteAndReadBack) {
  // An empty table still writes all 100 records, not an empty file.
  write_winlist(server.winlist);
  const std::string empty = read_file("game.winlist");
  ASSERT_EQ(empty.size(), 4800u);
  for (int i = 0; i < WINLIST_ROWS; ++i) EXPECT_EQ(empty[i * 48 + 40], 0);
  read_winlist(server.winlist);
  for (const auto& row : server.winlist) EXPECT_EQ(row.used, 0);
  EXPECT_FALSE(logged_invalid());

  server.winlist = valid_table(7);
  write_winlist(server.winlist);
  EXPECT_EQ(read_file("game.winlist"), image_of(valid_table(7)));
  // Emptying the rows first means that used and score can only come back from the file.
  clear_winlist(server.winlist);
  read_winlist(server.winlist);
  expect_same_rows(server.winlist, valid_table(7));
}

TEST_F(WinlistFileTest, ClearKeepsNamesButEmptiesRows) {
  server.winlist = valid_table(3);
  clear_winlist(server.winlist);
  EXPECT_EQ(server.winlist[1].name_text(), "name1");
  EXPECT_EQ(server.winlist[1].kind, KIND_TEAM);
  for (const auto& row : server.winlist) EXPECT_EQ(row.used | row.score, 0u);
}

TEST_F(WinlistFileTest, FailedWriteKeepsOldFile) {
  const std::string old_image = image_of(valid_table(2));
  write_file("game.winlist", old_image);
  server.winlist = valid_table(9);
  {
    // The limit applies to each file separately, so the short error entry still fits in game.log.
    // It is lifted at the closing brace.
    FileSizeCap cap(1000);  // smaller than the 4800-byte image
    write_winlist(server.winlist);
  }
  EXPECT_EQ(read_file("game.winlist"), old_image);
  EXPECT_NE(read_file("game.log").find(" ERROR: Could not write to winlist file game.winlist\n"),
            std::string::npos)
      << "the lost scores are named in the log";
  // With the log gone, game.winlist is the one file expected, and a leftover temporary file would
  // make the count 2.
  std::filesystem::remove("game.log");
  const auto files = std::distance(std::filesystem::directory_iterator("."),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

// The atomic replace needs a new file beside the old one. In a directory the server may
// not write to, an existing game.winlist that it may write is still updated, in place,
// instead of the new scores being lost. The write runs in a child without root's
// rights, since root may write anywhere.
TEST_F(WinlistFileTest, DirectoryNotWritableStillUpdatesAnExistingFile) {
  write_file("game.winlist", image_of(valid_table(2)));
  ASSERT_EQ(::chmod("game.winlist", 0666), 0);
  // Read and search rights stay, so the file can still be opened, but no new file can be created
  // beside it.
  ASSERT_EQ(::chmod(".", 0555), 0);
  // Set before the fork, so the child writes its inherited copy of these nine rows.
  server.winlist = valid_table(9);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t NOBODY = 65534;
    // The group must change first, since after setuid the process may no longer do it. Exit status
    // 2 means that the rights could not be dropped.
    if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(2);
    write_winlist(server.winlist);
    ::_exit(::access(".", W_OK) == 0 ? 3 : 0);  // 3: the directory was writable after all
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(".", 0700);
  // The directory is back at 0700 before these assertions, so a failure here still lets TearDown
  // delete it.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(read_file("game.winlist") == image_of(valid_table(9))) << "old scores kept";
  const auto files = std::distance(std::filesystem::directory_iterator("."),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(files, 1);
}

}  // namespace
