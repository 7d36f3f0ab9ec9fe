// The field's wire forms: both forms read back cell for cell, the sender's choice of
// the shorter form (never a partial text a receiver would take for a full field), and
// malformed texts.
#include <gtest/gtest.h>

#include <string>

#include "client/core/field.h"
#include "client/core/random.h"

using namespace client;

namespace {

Field random_field(std::uint64_t seed, int cells) {
  Rng rng(seed);
  Field field;
  for (int i = 0; i < cells; ++i) {
    field.set(rng.below(FIELD_WIDTH), rng.below(FIELD_HEIGHT),
              static_cast<std::uint8_t>(rng.below(LAST_SPECIAL + 1)));
  }
  return field;
}

TEST(FieldWire, FullFormIsRowByRowWithSpecialLetters) {
  Field field;
  field.set(1, 0, 3);
  field.set(0, 1, special_cell('o'));
  field.set(11, 21, special_cell('a'));
  const std::string text = full_text(field);
  ASSERT_EQ(text.size(), 264u);
  EXPECT_EQ(text.substr(0, 13), "030000000000o");
  EXPECT_EQ(text.back(), 'a');
}

TEST(FieldWire, BothFormsReadBackCellForCell) {
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    const Field before = random_field(seed, 40);
    const Field after = random_field(seed + 1000, 60);
    Field from_full;
    ASSERT_TRUE(apply_field_text(from_full, full_text(after)));
    EXPECT_EQ(from_full, after);
    Field from_partial = before;
    ASSERT_TRUE(apply_field_text(from_partial, partial_text(before, after)));
    EXPECT_EQ(from_partial, after) << "seed " << seed;
  }
}

TEST(FieldWire, PartialTextGroupsCellsByValue) {
  Field before;
  Field after;
  after.set(0, 0, 1);
  after.set(2, 21, 1);
  after.set(11, 5, special_cell('g'));
  // '"' is cell value 1; column and row characters count from '3'.
  EXPECT_EQ(partial_text(before, after), "\"335H->8");
  before = after;
  after.set(0, 0, 0);
  EXPECT_EQ(partial_text(before, after), "!33");
}

TEST(FieldWire, UpdateTextPicksTheShorterForm) {
  Field empty;
  Field few;
  few.set(4, 20, 2);
  EXPECT_EQ(update_text(empty, empty), "");
  EXPECT_EQ(update_text(empty, few), "#7G");
  const Field dense = random_field(7, 400);
  EXPECT_EQ(update_text(empty, dense), full_text(dense));
  // 131 changed cells in two values make a partial text of exactly 264 characters,
  // which a receiver would read as a full field: the full form goes instead.
  Field two_values;
  int changed = 0;
  for (int y = 0; y < FIELD_HEIGHT && changed < 131; ++y) {
    for (int x = 0; x < FIELD_WIDTH && changed < 131; ++x, ++changed) {
      two_values.set(x, y, changed < 60 ? 1 : 2);
    }
  }
  ASSERT_EQ(partial_text(empty, two_values).size(), 264u);
  EXPECT_EQ(update_text(empty, two_values), full_text(two_values));
}

TEST(FieldWire, MalformedTexts) {
  Field field;
  field.set(5, 5, 4);
  const Field original = field;
  std::string bad_full = full_text(original);
  bad_full[100] = 'x';
  EXPECT_FALSE(apply_field_text(field, bad_full));
  EXPECT_EQ(field, original);
  // A partial text is applied up to its first fault, as the server stores it.
  EXPECT_FALSE(apply_field_text(field, "\"3X"));
  EXPECT_EQ(field.at(0, 0), 0);
  EXPECT_FALSE(apply_field_text(field, "\"33X"));
  EXPECT_EQ(field.at(0, 0), 1);
  EXPECT_FALSE(apply_field_text(field, "33"));
  EXPECT_TRUE(apply_field_text(field, ""));
}

}  // namespace
