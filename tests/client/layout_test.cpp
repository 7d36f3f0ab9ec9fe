// The terminal's layout by its size: the other fields grow with the room (full height at
// 120 x 40, half height at 100 x 30, beside the panel at 80 x 24), the panel keeps an event
// log of at least three rows and a chat, and nothing leaves the screen.
#include <gtest/gtest.h>

#include "client/tui/layout.h"

using namespace client;

namespace {

TEST(Layout, TheOtherFieldsGrowWithTheTerminal) {
  struct Case {
    int cols;
    int lines;
    int cell_width;
    bool full_height;
    int log_rows;
    int chat_rows;
  };
  const Case cases[] = {
      {80, 24, 1, false, 3, 5},
      {100, 30, 1, false, 5, 9},
      {120, 40, 1, true, 5, 8},
      {160, 50, 2, true, 9, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.lines));
    const Layout layout = compute_layout(c.cols, c.lines);
    ASSERT_TRUE(layout.fits);
    EXPECT_EQ(layout.cell_width, c.cell_width);
    EXPECT_EQ(layout.full_height, c.full_height);
    EXPECT_EQ(layout.log_rows, c.log_rows);
    EXPECT_EQ(layout.chat_rows, c.chat_rows);
    EXPECT_EQ(layout.panel.h, layout.log_rows + layout.chat_rows + 4);
    for (const Rect& r : layout.others) {
      EXPECT_LE(r.x + r.w, c.cols);
      EXPECT_LE(r.y + r.h, c.lines);
      EXPECT_EQ(r.h, c.full_height ? 23 : 12);
      // No field overlaps the panel.
      const bool beside = r.x + r.w <= layout.panel.x || r.y + r.h <= layout.panel.y;
      EXPECT_TRUE(beside) << r.x << "," << r.y;
    }
    EXPECT_LE(layout.panel.x + layout.panel.w, c.cols);
    EXPECT_EQ(layout.panel.y + layout.panel.h, c.lines);
  }
  EXPECT_FALSE(compute_layout(79, 24).fits);
  EXPECT_FALSE(compute_layout(80, 23).fits);
}

}  // namespace
