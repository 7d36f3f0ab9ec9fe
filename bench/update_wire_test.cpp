// Sequence numbers survive the trip through the update messages, at the edges of each
// coordinate digit, and messages that carry none are not mistaken for updates.
#include "update_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bench::UpdateKind;

std::string without_terminator(std::string message) {
  EXPECT_EQ(message.back(), bench::TERMINATOR);
  message.pop_back();
  return message;
}

TEST(UpdateWire, SequenceNumbersRoundTripInBothKinds) {
  const std::uint32_t seqs[] = {
      0, 1, 21, 22, 263, 264, 265, 69695, 69696, 123456, bench::MAX_FIELD_SEQ};
  for (const UpdateKind kind : {UpdateKind::FIELD, UpdateKind::LEVEL}) {
    for (const std::uint32_t seq : seqs) {
      for (const int player : {1, 6}) {
        const auto update =
            bench::parse_update(without_terminator(bench::update_message(kind, player, seq)));
        ASSERT_TRUE(update) << seq;
        EXPECT_EQ(update->kind, kind);
        EXPECT_EQ(update->playernum, player);
        EXPECT_EQ(update->seq, seq);
      }
    }
  }
}

TEST(UpdateWire, FieldUpdatesAreValidPartialUpdates) {
  // Block '!' then pairs of a column '3'..'>' and a row '3'..'H'.
  EXPECT_EQ(bench::update_message(UpdateKind::FIELD, 3, 0), "f 3 !333333\xff");
  EXPECT_EQ(bench::update_message(UpdateKind::FIELD, 3, bench::MAX_FIELD_SEQ), "f 3 !>H>H>H\xff");
  EXPECT_EQ(bench::update_message(UpdateKind::LEVEL, 2, 77), "lvl 2 77\xff");
}

TEST(UpdateWire, OtherMessagesAreNoUpdates) {
  const char* const others[] = {
      "f 1 "
      "000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000",  // a full field
      "f 1 !3X3333",                                       // row out of range
      "f 1 !33333",                                        // half a pair short
      "f 1 #333333",
      "f 1",
      "f x !333333",
      "lvl 1",
      "lvl 1 5 6",
      "lvl 1 x",
      "lvlx 1 5",
      "playerlost 1",
      "",
  };
  for (const char* message : others) EXPECT_FALSE(bench::parse_update(message)) << message;
}

}  // namespace
