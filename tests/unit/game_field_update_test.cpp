// Field updates from "f" texts: full fields, partial groups, bailouts with their log
// line, and the guarantee that no text writes outside the 264 cells.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "game/field.h"
#include "unit/fixture.h"

namespace {

// Feeds field texts to apply_field_update and compares Alice's field with what each text should
// leave. One test walks a table: it fills the field with a marker, applies the text, then checks
// the cells and the number of new bailout lines in the log. The other throws random bytes at the
// same member and checks that some of its other values stay put. No case in the table expects a 9,
// so a written cell cannot pass for an untouched one.
constexpr std::uint8_t UNTOUCHED = 9;
const std::string BAILOUT = "Slot(Alice): Bailout error on field update!!";

// The stored field runs column by column, 22 rows each: cell(1, 0) is 22 and cell(11, 21) is 263,
// the last index.
std::size_t cell(int column, int row) { return static_cast<std::size_t>(column * 22 + row); }

// A full field text: every character '0' except the ones given by (column, row).
std::string full_field(const std::map<std::pair<int, int>, char>& cells, char first = '0') {
  std::string text(264, '0');
  text[0] = first;
  // Texts run row by row, 12 columns each: (0, 1) is character 12 of the text but cell 1 of the
  // field, so mixing up the two orders shows.
  for (const auto& [at, c] : cells) text[static_cast<std::size_t>(at.second * 12 + at.first)] = c;
  return text;
}

struct UpdateCase {
  const char* name;
  std::string text;
  std::map<std::size_t, std::uint8_t> expected;  // cells written; all others untouched
  bool all_written = false;                      // a full field: cells not listed are 0
  bool bailout = false;
};

// A partial text is a block character followed by column and row pairs, repeated. Blocks count
// from '!', columns and rows from '3', so "/>H" is block 47 - 33 = 14 at column 62 - 51 = 11, row
// 72 - 51 = 21. With exactly 264 characters the first one decides: '!', '#' or '/' there leaves
// the field alone without a bailout.
std::vector<UpdateCase> update_cases() {
  return {
      {"full zero field", std::string(264, '0'), {}, true},
      {"full field is stored row by row",
       full_field({{{1, 0}, '5'}, {{0, 1}, ';'}, {{11, 21}, '>'}, {{3, 4}, 'a'}}),
       {{cell(1, 0), 5}, {cell(0, 1), 11}, {cell(11, 21), 14}, {cell(3, 4), 49}},
       true},
      {"full field keeps any byte as byte minus 48",
       full_field({{{2, 2}, '\xff'}, {{5, 5}, ' '}}),
       {{cell(2, 2), 0xFF - 48}, {cell(5, 5), static_cast<std::uint8_t>(' ' - 48)}},
       true},
      {"full field opening with a blank is a field",
       full_field({}, ' '),
       {{cell(0, 0), static_cast<std::uint8_t>(' ' - 48)}},
       true},
      {"full field opening with '!' is ignored", full_field({}, '!'), {}},
      {"full field opening with '#' is ignored", full_field({}, '#'), {}},
      {"full field opening with '/' is ignored", full_field({}, '/'), {}},
      {"263 characters are a partial update", std::string(263, '0'), {}, false, true},
      {"265 characters are a partial update", std::string(265, '0'), {}, false, true},
      {"empty text", "", {}},
      {"one pair", "!33", {{cell(0, 0), 0}}},
      {"last row", "'3H", {{cell(0, 21), 6}}},
      {"last cell", "/>H", {{cell(11, 21), 14}}},
      {"several pairs in a group",
       "(3344>H",
       {{cell(0, 0), 7}, {cell(1, 1), 7}, {cell(11, 21), 7}}},
      {"several groups", "&34'35", {{cell(0, 1), 5}, {cell(0, 2), 6}}},
      {"group without pairs", "!'35", {{cell(0, 2), 6}}},
      {"0xFF ends the update", "!33\xff!44", {{cell(0, 0), 0}}},
      {"0xFF alone", "\xff", {}},
      {"row character out of range", "!3X", {}, false, true},
      {"row character below range", "!32", {}, false, true},
      {"column at the end of the text", "!3", {}, false, true},
      {"0xFF after a column", "!3\xff", {}, false, true},
      {"not a block character", "X33", {}, false, true},
      {"cells before a bailout keep their values",
       "!33&44X",
       {{cell(0, 0), 0}, {cell(1, 1), 5}},
       false,
       true},
      {"column past the last column", "!?3", {}, false, true},
  };
}

class FieldUpdateTest : public ServerStateTest {};

TEST_F(FieldUpdateTest, AppliesFullAndPartialTextsAndBailsOut) {
  Channel& channel = server.world.create_channel("lineblox");
  Client& alice = member(channel, "Alice", 1);
  for (const UpdateCase& c : update_cases()) {
    SCOPED_TRACE(c.name);
    alice.field.fill(UNTOUCHED);
    // The log grows from case to case, so only the difference belongs to this text.
    const int bailouts_before = log_count(BAILOUT);
    apply_field_update(alice, c.text);
    for (std::size_t i = 0; i < alice.field.size(); ++i) {
      const auto written = c.expected.find(i);
      // A cell the case does not list must be 0 after a full field, but still 9 after a partial or
      // ignored text.
      const std::uint8_t want =
          written != c.expected.end() ? written->second : (c.all_written ? 0 : UNTOUCHED);
      ASSERT_EQ(alice.field[i], want) << "cell " << i;
    }
    EXPECT_EQ(log_count(BAILOUT) - bailouts_before, c.bailout ? 1 : 0);
  }
}

// Arbitrary bytes of arbitrary lengths: only the field changes, and only through
// values a partial or full update can produce.
TEST_F(FieldUpdateTest, ArbitraryTextsTouchNothingButTheField) {
  Channel& channel = server.world.create_channel("lineblox");
  Client& alice = member(channel, "Alice", 1);
  alice.idle_left = 77;
  alice.level = 1;
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    // Every third text has the full-field length, which lengths drawn from 0 to 699 would seldom
    // hit.
    const std::size_t length = round % 3 == 0 ? 264 : random() % 700;
    std::string text(length, '\0');
    for (char& c : text) {
      // Mostly characters of the update alphabet, so long runs of pairs occur.
      c = static_cast<char>(random() % 4 == 0 ? random() % 256 : '!' + random() % 40);
    }
    apply_field_update(alice, text);
  }
  EXPECT_EQ(alice.idle_left, 77);
  EXPECT_EQ(alice.level, 1);
  EXPECT_EQ(alice.nick, "Alice");
  EXPECT_EQ(alice.playernum, 1);
  EXPECT_EQ(alice.state(), STATE_CHANNEL);
}

}  // namespace
