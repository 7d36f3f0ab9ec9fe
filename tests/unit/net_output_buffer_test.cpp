// The output buffer as a value: the cap rule, order across partial writes and
// compaction, storage given back when empty, and shutting as the end of all output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "net/output_buffer.h"

namespace {

using Append = OutputBuffer::Append;

// The cap counts what already waits plus the new bytes; a message into an empty buffer
// is always taken, however long (a single answer is never refused).
TEST(OutputBufferTest, CapRefusesOnlyWhatWouldPassItBehindWaitingOutput) {
  struct Case {
    const char* what;
    std::size_t waiting;
    std::size_t added;
    Append expected;
  };
  const Case cases[] = {
      {"empty buffer, message longer than the cap", 0, 150, Append::Queued},
      {"waiting plus new exactly at the cap", 60, 40, Append::Queued},
      {"one byte past the cap", 60, 41, Append::OverCap},
      {"waiting alone past the cap, anything more", 120, 1, Append::OverCap},
  };
  for (const Case& c : cases) {
    OutputBuffer out;
    if (c.waiting > 0) {
      ASSERT_EQ(out.append(std::string(c.waiting, 'w'), 1000), Append::Queued);
    }
    EXPECT_EQ(out.append(std::string(c.added, 'n'), 100), c.expected) << c.what;
    if (c.expected == Append::Queued) {
      EXPECT_EQ(out.size(), c.waiting + c.added) << c.what;
      EXPECT_FALSE(out.is_shut()) << c.what;
    } else {
      // Cut off: what waited is dropped too, and nothing is taken any more.
      EXPECT_TRUE(out.is_shut()) << c.what;
      EXPECT_EQ(out.size(), 0u) << c.what;
      EXPECT_EQ(out.append("x", 100), Append::Shut) << c.what;
      EXPECT_EQ(out.size(), 0u) << c.what;
    }
  }
}

// Partial writes in every size, with appends in between, leave the bytes in the order
// they were given; compaction never loses or repeats one.
TEST(OutputBufferTest, PartialWritesKeepEveryByteInOrder) {
  OutputBuffer out;
  std::string model;
  std::string written;
  const std::size_t takes[] = {1, 7, 0, 300, 2, 1000, 5, 64, 4096, 3};
  int counter = 0;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (int i = 0; i < round % 5 + 1; ++i) text += "<" + std::to_string(counter++) + ">";
    ASSERT_EQ(out.append(text, std::size_t{1} << 20), Append::Queued);
    model += text;
    const std::size_t take = std::min(takes[round % std::size(takes)], out.size());
    written.append(out.pending().substr(0, take));
    out.consume(take);
    ASSERT_EQ(written + std::string(out.pending()), model) << round;
  }
  written.append(out.pending());
  out.consume(out.size());
  EXPECT_EQ(written, model);
  EXPECT_TRUE(out.empty());
}

// A buffer written out gives its storage back: ten thousand idle connections hold no
// output memory. One half written is compacted: the written half is not kept.
TEST(OutputBufferTest, StorageIsGivenBackWhenWrittenOutAndCompactedPastHalf) {
  OutputBuffer out;
  ASSERT_EQ(out.append(std::string(64 * 1024, 'a'), std::size_t{1} << 20), Append::Queued);
  out.consume(48 * 1024);
  EXPECT_EQ(out.size(), 16u * 1024);
  EXPECT_EQ(out.pending(), std::string(16 * 1024, 'a'));
  ASSERT_EQ(out.append("tail", std::size_t{1} << 20), Append::Queued);
  out.consume(out.size() - 4);
  EXPECT_EQ(out.pending(), "tail");
  out.consume(4);
  EXPECT_TRUE(out.empty());
  EXPECT_LT(out.storage(), 64u);
}

// Shutting is final: it drops what waits, and a consume or an append after it changes
// nothing.
TEST(OutputBufferTest, ShutDropsWhatWaitsAndRefusesTheRest) {
  OutputBuffer out;
  ASSERT_EQ(out.append("queued", 100), Append::Queued);
  out.shut();
  EXPECT_TRUE(out.empty());
  out.consume(3);
  EXPECT_EQ(out.append("later", 100), Append::Shut);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(out.is_shut());
}

}  // namespace
