// Crediting wins in the server.winlist table and the server.winlist message sent to players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_control.h"
#include "unit/fixture.h"

namespace {

// Builds win tables from short lists of rows, credits wins to them, and checks both the resulting
// order and the text players receive. Row is the plain form expectations are written in: table_of
// turns a list into a WinlistTable, winlist_add changes it, and rows_of turns it back for an
// ordered comparison. The add and message tests work on local tables alone, while the send test
// needs the fixture's server with clients in different login states.
struct Row {
  char kind;
  std::string name;
  std::uint64_t score;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it when a comparison fails,
// so a row shows as pBob;3 and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.kind << row.name << ";" << row.score;
}

// Rows go in as given, without sorting, so a case controls the exact starting order. The caller
// must keep the list within the table and each name within its array.
WinlistTable table_of(const std::vector<Row>& rows) {
  WinlistTable table{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    table[i].kind = rows[i].kind;
    // The copy adds no terminator; the zero bytes from the table's value initialisation end a
    // shorter name, which rows_of relies on.
    std::copy(rows[i].name.begin(), rows[i].name.end(), table[i].name.begin());
    table[i].score = rows[i].score;
    table[i].used = 1;
  }
  return table;
}

std::vector<Row> rows_of(const WinlistTable& table) {
  std::vector<Row> rows;
  for (const WinlistEntry& entry : table) {
    // Reading ends at the first unused row, so used rows behind a hole would not show up in the
    // result.
    if (!entry.used) break;
    rows.push_back({entry.kind, std::string(entry.name.data()), entry.score});
  }
  return rows;
}

// 100 rows "n0".."n99" with scores from `top` downwards, never below `floor`.
std::vector<Row> full_rows(std::uint64_t top, std::uint64_t floor) {
  std::vector<Row> rows;
  for (int i = 0; i < WINLIST_ROWS; ++i) {
    // Adding i to floor, not subtracting it from top, keeps the unsigned comparison from wrapping.
    // With top 50 and floor 2, row 47 gets 3 (50 > 49) and row 48 gets 2 (50 > 50 fails).
    const std::uint64_t score = top > static_cast<std::uint64_t>(i) + floor ? top - i : floor;
    // Appended, not "x" + std::to_string(n): g++ 12 at -O3 flags that with a false -Wrestrict.
    rows.push_back({'p', std::string(1, 'n').append(std::to_string(i)), score});
  }
  return rows;
}

// The whole table is expected in `after`, in order, so a case also fails on a stray extra row or a
// wrongly moved neighbour.
struct AddCase {
  const char* name;
  std::vector<Row> before;
  std::string add_name;
  char kind;
  int points;
  std::vector<Row> after;
};

std::vector<AddCase> add_cases() {
  // Ten characters more than are kept: the lookup has to match on the shortened name, or the
  // credit would open a second row and not raise 3 to 6.
  const std::string long_name(40, 'x');
  std::vector<AddCase> cases = {
      {"first row of an empty table", {}, "Alice", 'p', 3, {{'p', "Alice", 3}}},
      {"new name goes below higher scores",
       {{'p', "Alice", 9}, {'t', "Red", 6}},
       "Bob",
       'p',
       3,
       {{'p', "Alice", 9}, {'t', "Red", 6}, {'p', "Bob", 3}}},
      {"new name stays below equal scores",
       {{'p', "Alice", 3}},
       "Bob",
       'p',
       3,
       {{'p', "Alice", 3}, {'p', "Bob", 3}}},
      {"existing row found without regard to case, its name kept",
       {{'p', "ALICE", 3}},
       "alice",
       'p',
       3,
       {{'p', "ALICE", 6}}},
      {"a team and a player of one name are two rows",
       {{'t', "Red", 3}},
       "Red",
       'p',
       3,
       {{'t', "Red", 3}, {'p', "Red", 3}}},
      {"moves up past every smaller score",
       {{'p', "A", 9}, {'p', "B", 6}, {'p', "C", 5}, {'p', "D", 4}},
       "D",
       'p',
       7,
       {{'p', "D", 11}, {'p', "A", 9}, {'p', "B", 6}, {'p', "C", 5}}},
      {"equal score after the credit stays below",
       {{'p', "A", 9}, {'p', "B", 6}, {'p', "C", 3}},
       "C",
       'p',
       3,
       {{'p', "A", 9}, {'p', "B", 6}, {'p', "C", 6}}},
      {"names are kept to 30 characters and found again",
       {{'p', std::string(30, 'x'), 3}},
       long_name,
       'p',
       3,
       {{'p', std::string(30, 'x'), 6}}},
      {"no points, no change", {{'p', "A", 3}}, "B", 'p', 0, {{'p', "A", 3}}},
  };

  // Full tables.
  cases.push_back({"full table of scores of at least 3 keeps a new name out", full_rows(200, 3),
                   "New", 'p', 3, full_rows(200, 3)});
  // A tie with the last row is not enough to displace it.
  cases.push_back(
      {"full table of 3s keeps a new 3 out", full_rows(3, 3), "New", 'p', 3, full_rows(3, 3)});

  // Rows 0..47 hold 50 down to 3, rows 48..99 hold 2.
  std::vector<Row> low_after = full_rows(50, 2);
  // Drops n99 with its 2, then puts New at index 48, behind n47 with an equal 3 and ahead of n48
  // with 2. The table holds 100 rows again.
  low_after.pop_back();
  low_after.insert(low_after.begin() + 48, {'p', "New", 3});
  cases.push_back({"full table gives its last row to a higher score, which moves up",
                   full_rows(50, 2), "New", 'p', 3, low_after});

  std::vector<Row> existing_after = full_rows(3, 3);
  // The last row, n99, goes from 3 to 6 and so passes the 99 rows still at 3, ending up first.
  existing_after.pop_back();
  existing_after.insert(existing_after.begin(), {'p', "n99", 6});
  cases.push_back({"full table: an existing last row still gains and moves up", full_rows(3, 3),
                   "n99", 'p', 3, existing_after});
  return cases;
}

TEST(WinlistAdd, TableOfTables) {
  for (const AddCase& c : add_cases()) {
    SCOPED_TRACE(c.name);
    WinlistTable table = table_of(c.before);
    winlist_add(table, c.add_name, c.kind, c.points);
    EXPECT_EQ(rows_of(table), c.after);
  }
}

// An empty row takes a new name even when an old image left a score in it.
TEST(WinlistAdd, StaleScoreInAnEmptyRowDoesNotBlock) {
  WinlistTable table = table_of({{'p', "A", 9}});
  // Row 1 stays unused, yet its 50 beats both real scores. The expected 3 for B also shows that
  // the leftover is replaced, not added to.
  table[1].score = 50;
  winlist_add(table, "B", 'p', 3);
  EXPECT_EQ(rows_of(table), (std::vector<Row>{{'p', "A", 9}, {'p', "B", 3}}));
}

class SendWinlistTest : public ServerStateTest {};

TEST_F(SendWinlistTest, TopTenWithoutColourToPlayersOnly) {
  std::vector<Row> rows;
  // The literal is split because a hex escape takes in every hex digit that follows, and the e
  // would become part of \x14. The score, 2 to the power 40, needs more than 32 bits.
  rows.push_back({'p',
                  "Al\x03ic\x14"
                  "e",
                  std::uint64_t{1} << 40});
  rows.push_back({'t', "Red", 3});
  for (int i = 0; i < 10; ++i) {
    rows.push_back({'p', std::string(1, 'x').append(std::to_string(i)), 1});
  }
  server.winlist = table_of(rows);

  Channel& channel = server.world.create_channel("lineblox");
  Client& init = member(channel, "???", 0, {.state = STATE_INIT});
  Client& team = member(channel, "Bob", 2, {.state = STATE_TEAM});
  Client& entered = member(channel, "Carol", 1);

  // Twelve rows are in the table; the first two and x0 to x7 make ten, so x8 and x9 are left out.
  std::string expected = "winlist pAlice;1099511627776 tRed;3";
  for (int i = 0; i < 8; ++i) expected.append(" px").append(std::to_string(i)).append(";1");

  send_winlist(server.winlist, channel, nullptr);
  EXPECT_EQ(received(entered), std::vector<std::string>{expected});
  EXPECT_EQ(received(team), std::vector<std::string>{expected});
  EXPECT_TRUE(received(init).empty());

  // Naming a client sends to that one alone, and a client in STATE_INIT gets nothing even then.
  // Messages read above do not come back, so Carol's list is empty here.
  send_winlist(server.winlist, channel, &init);
  send_winlist(server.winlist, channel, &team);
  EXPECT_TRUE(received(init).empty());
  EXPECT_EQ(received(team), std::vector<std::string>{expected});
  EXPECT_TRUE(received(entered).empty());

  // The table keeps the colour bytes.
  EXPECT_EQ(std::string(server.winlist[0].name.data()),
            "Al\x03ic\x14"
            "e");
}

TEST(WinlistMessage, EmptyTable) { EXPECT_EQ(winlist_message(WinlistTable{}), "winlist\xff"); }

// A file may be loaded with holes (row 0 empty, later rows used): the message shows
// the used rows among the first ten, wherever they stand, and nothing past row 9.
TEST(WinlistMessage, UsedRowsAmongTheFirstTen) {
  WinlistTable table{};
  // Index 9 is the last row that counts and 10 the first that does not.
  for (const int i : {1, 9, 10}) {
    table[i].kind = KIND_TEAM;
    table[i].set_name(std::string(1, 't').append(std::to_string(i)));
    table[i].score = static_cast<std::uint64_t>(20 - i);
    table[i].used = 1;
  }
  // Has a kind and a name but stays unused, so the used mark alone decides what is shown.
  table[0].kind = KIND_PLAYER;
  table[0].set_name("gone");
  EXPECT_EQ(winlist_message(table), "winlist tt1;19 tt9;11\xff");
}

}  // namespace
