// The game engine on small fixed fields: line clears and special collection, the nine
// specials' effects, rotation at the walls, levels and speed, and determinism under a
// seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/core/engine.h"
#include "client/core/specials.h"

using namespace client;

namespace {

// A field from pictures of its bottom rows, top to bottom: '.' empty, '1'..'5' colours,
// letters specials.
Field bottom_rows(const std::vector<std::string>& rows) {
  Field field;
  // The pictures rest on the floor: with 22 rows, a picture of two lines fills rows 20 and 21 and
  // the rest stays empty.
  const int top = FIELD_HEIGHT - static_cast<int>(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      // Each picture line needs FIELD_WIDTH characters, as the index is not checked against its
      // length.
      const char c = rows[r][static_cast<std::size_t>(x)];
      const std::uint8_t cell = c == '.' ? 0
                                : c >= '1' && c <= '5' ? static_cast<std::uint8_t>(c - '0')
                                                       : special_cell(c);
      field.set(x, top + static_cast<int>(r), cell);
    }
  }
  return field;
}

// Counts colours and specials alike, so a special's effect can be checked as a difference in
// occupied cells.
int filled(const Field& field) {
  int n = 0;
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x) n += field.at(x, y) != CELL_EMPTY ? 1 : 0;
  }
  return n;
}

std::vector<std::uint8_t> row_cells(const Field& field, int y) {
  std::vector<std::uint8_t> cells;
  for (int x = 0; x < FIELD_WIDTH; ++x) cells.push_back(field.at(x, y));
  return cells;
}

// A `blocks` string of one digit makes the engine deal one kind of piece, such as "2" for the
// square, so a test knows what falls without depending on the seed.
GameSettings settings_with(const std::string& blocks, int capacity = 18) {
  GameSettings s;
  s.block_frequencies = blocks;
  s.special_frequencies = "1";
  s.special_capacity = capacity;
  s.lines_per_special = 1000;  // no specials added unless a case asks for them
  s.average_levels = false;
  return s;
}

// Puts the field in before start(), so the first piece already enters above it. The events of the
// start are thrown away, which leaves a later take_events() with what the test itself caused. The
// check on start() is an EXPECT because gtest's ASSERT macros need a function returning void.
Engine engine_on(const GameSettings& settings, const Field& field, std::uint64_t seed = 1) {
  Engine engine(settings, seed);
  engine.replace_field(field);
  EXPECT_TRUE(engine.start());
  engine.take_events();
  return engine;
}

// One drop: `turns` rotations, then `dx` columns sideways (negative is left), then a hard drop.
// `before` and `after` are bottom rows, so an empty `after` means an empty field.
struct ClearCase {
  const char* name;
  std::vector<std::string> before;
  std::string blocks;
  int turns;
  int dx;
  int capacity;
  std::vector<int> clears;
  std::string inventory;
  std::vector<std::string> after;
};

TEST(Engine, LineClearsAndSpecialCollection) {
  // The square comes down in columns 5 and 6. In the first case its lower half fills the gap, that
  // row goes, and its upper half sinks to the floor as ".....22.....". The upright line stands in
  // column 6 after its turn, so -6 brings it to the open column 0.
  const std::vector<ClearCase> cases = {
      {"square fills one line", {"11111..11111"}, "2", 0, 0, 18, {1}, "", {".....22....."}},
      {"no full line", {"1a1......111"}, "2", 0, 0, 18, {}, "", {".....22.....", "1a1..22..111"}},
      {"upright line clears four",
       {".11111111111", ".11111111111", ".11111111111", ".11111111111"},
       "1",
       1,
       -6,
       18,
       {4},
       "",
       {}},
      {"specials collected left to right",
       {"1a1n1..c1111"},
       "2",
       0,
       0,
       18,
       {1},
       "anc",
       {".....22....."}},
      {"a full inventory keeps the first",
       {"1a1n1..c1111"},
       "2",
       0,
       0,
       2,
       {1},
       "an",
       {".....22....."}},
      {"upper line's specials first",
       {"1g111..11111", "1111o..11111"},
       "2",
       0,
       0,
       18,
       {2},
       "go",
       {}},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine = engine_on(settings_with(c.blocks, c.capacity), bottom_rows(c.before));
    // Turning comes first because `dx` counts from the column the turned piece stands in. A
    // refused turn or move stops the test, since the drop would land in the wrong place.
    for (int i = 0; i < c.turns; ++i) ASSERT_TRUE(engine.rotate(1));
    for (int i = 0; i < std::abs(c.dx); ++i) ASSERT_TRUE(engine.move(c.dx < 0 ? -1 : 1));
    engine.hard_drop();
    // One entry per landing that cleared something: four lines at once give {4}, and a drop that
    // clears none leaves the list empty.
    EXPECT_EQ(engine.take_clears(), c.clears);
    EXPECT_EQ(std::string(engine.inventory().begin(), engine.inventory().end()), c.inventory);
    EXPECT_EQ(engine.field(), bottom_rows(c.after)) << full_text(engine.field());
    int lines = 0;
    for (int n : c.clears) lines += n;
    EXPECT_EQ(engine.lines(), lines);
  }
}

// Full rows whose edge cells hold specials: a special block fills its cell like any
// block, the first and the last column included.
TEST(Engine, FullRowsWithSpecialsAtTheEdgesAreCleared) {
  // These cases call clear_full_lines() directly on a field, with no piece or inventory in
  // between, so `collected` shows the letters before a capacity can cut them.
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int cleared;
    std::string collected;
    std::vector<std::string> after;
  };
  // With two full rows around a partial one, the middle row sinks to the floor and the letters
  // come from the upper row first: "gq" and then "b". A row with 11 of 12 cells filled stays, and
  // its special is not collected.
  const std::vector<Case> cases = {
      {"special in the last column", {"3.........3.", "11111111111a"}, 1, "a", {"3.........3."}},
      {"special in the first column", {"3.........3.", "o11111111111"}, 1, "o", {"3.........3."}},
      {"a row of specials only", {"acnrsbgqoacn"}, 1, "acnrsbgqoacn", {}},
      {"two rows ending in specials",
       {"1111111111gq", "2.2.2.2.2.2.", "22222222222b"}, 2, "gqb", {"2.2.2.2.2.2."}},
      {"last column empty", {"1a111111111."}, 0, "", {"1a111111111."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field field = bottom_rows(c.before);
    std::string collected;
    EXPECT_EQ(clear_full_lines(field, collected), c.cleared);
    EXPECT_EQ(collected, c.collected);
    EXPECT_EQ(field, bottom_rows(c.after)) << full_text(field);
  }
}

TEST(Engine, SpecialsAppearOnFilledCellsEveryLinesPerSpecial) {
  GameSettings s = settings_with("2");
  s.lines_per_special = 2;
  // More than the second field below can hold.
  s.special_added = 3;
  s.special_frequencies = "3";  // all nukefield
  // One line: not yet a special.
  Engine one = engine_on(s, bottom_rows({"2...........", "11111..11111"}));
  // The square completes the bottom row; its upper half joins the 2 in the row above, which then
  // sinks. One line of the two needed has been cleared, so no block changes.
  one.hard_drop();
  EXPECT_EQ(one.field(), bottom_rows({"2....22....."}));
  // Two lines: three specials are due, but only one plain block is left to carry one.
  Engine two = engine_on(s, bottom_rows({"2...........", "11111..11111", "11111..11111"}));
  // Both gap rows go and take the whole square with them. The 2 at the left is the last block
  // standing and becomes the n; the other two specials are dropped.
  two.hard_drop();
  EXPECT_EQ(two.field(), bottom_rows({"n..........."}));
}

TEST(Engine, EachSpecialOnASmallField) {
  // The rows hold 1, 3, 8 and 11 filled cells, 23 in all, in rows 18 to 21. The a and the o stand
  // one above the other in column 4, over the gap in the bottom row; the gravity and bomb cases
  // build on that.
  const Field start = bottom_rows({"....1.......",
                                   "..1.a.2.....",
                                   "111.o.1133..",
                                   "1111.1111111"});
  const Field sender = bottom_rows({"5555555.5555"});
  struct SpecialCase {
    char letter;
    std::function<void(const Field&)> check;
  };
  const std::vector<SpecialCase> cases = {
      {'a', [&](const Field& f) {
         // The field moves up one row and a new bottom row with a single gap comes in. The gap's
         // column is left open, as it is not fixed by the rules checked here.
         const auto bottom = row_cells(f, 21);
         EXPECT_EQ(
             std::count_if(bottom.begin(), bottom.end(), [](std::uint8_t c) { return c != 0; }),
             11);
         for (int y = 17; y <= 20; ++y) EXPECT_EQ(row_cells(f, y), row_cells(start, y + 1));
       }},
      {'c', [&](const Field& f) {
         // The bottom row leaves with its 11 blocks, though it is not full, and the rows above
         // come down by one.
         for (int y = 19; y <= 21; ++y) EXPECT_EQ(row_cells(f, y), row_cells(start, y - 1));
         EXPECT_EQ(filled(f), filled(start) - 11);
       }},
      {'n', [&](const Field& f) { EXPECT_EQ(f, Field{}); }},
      {'r', [&](const Field& f) {
         // At least one block must go and at most RANDOM_CLEAR_CELLS may. The loop then shows that
         // what remains has neither moved nor changed.
         EXPECT_LT(filled(f), filled(start));
         EXPECT_GE(filled(f), filled(start) - RANDOM_CLEAR_CELLS);
         for (int y = 0; y < FIELD_HEIGHT; ++y) {
           for (int x = 0; x < FIELD_WIDTH; ++x) {
             if (f.at(x, y) != 0) {
               EXPECT_EQ(f.at(x, y), start.at(x, y));
             }
           }
         }
       }},
      {'s', [&](const Field& f) { EXPECT_EQ(f, sender); }},
      {'b', [&](const Field& f) {
         for (int y = 0; y < FIELD_HEIGHT; ++y) {
           for (int x = 0; x < FIELD_WIDTH; ++x) {
             // Specials turn into plain blocks: no special is left, yet the same cells are
             // occupied.
             EXPECT_FALSE(is_special(f.at(x, y)));
             EXPECT_EQ(f.at(x, y) != 0, start.at(x, y) != 0);
           }
         }
       }},
      {'g', [&](const Field& f) {
         // Column 4 drops by one into the gap, which completes the bottom row. The full row is
         // still expected, because apply_special() does not clear lines.
         EXPECT_EQ(f, bottom_rows({"..1.1.2.....", "111.a.1133..", "1111o1111111"}));
       }},
      {'q', [&](const Field& f) {
         for (int y = 0; y < FIELD_HEIGHT; ++y) {
           auto before = row_cells(start, y);
           auto after = row_cells(f, y);
           // Sorting ignores the order within a row: cells may shift sideways, but each row must
           // keep its own contents.
           std::sort(before.begin(), before.end());
           std::sort(after.begin(), after.end());
           EXPECT_EQ(after, before) << "row " << y;
         }
       }},
      {'o', [&](const Field& f) {
         // The o at column 4, row 20 is used up, so the count falls by one. Blocks thrown by the
         // blast must land at BOMB_LANDING_TOP_ROW or lower, and none may be lost.
         EXPECT_EQ(f.at(4, 20), 0);
         EXPECT_EQ(filled(f), filled(start) - 1);
         for (int y = 0; y < BOMB_LANDING_TOP_ROW; ++y) {
           for (int x = 0; x < FIELD_WIDTH; ++x) EXPECT_EQ(f.at(x, y), 0);
         }
         int specials = 0;
         for (int y = 0; y < FIELD_HEIGHT; ++y) {
           for (int x = 0; x < FIELD_WIDTH; ++x)
             specials += f.at(x, y) == special_cell('a') ? 1 : 0;
         }
         EXPECT_EQ(specials, 1) << "the thrown special is kept";
       }},
  };
  for (const SpecialCase& c : cases) {
    SCOPED_TRACE(std::string("special ") + c.letter);
    // A fresh copy and a freshly seeded generator keep each case independent of the ones before
    // it.
    Field field = start;
    Rng rng(42);
    ASSERT_TRUE(apply_special(field, c.letter, sender, rng));
    c.check(field);
  }
  Field field = start;
  Rng rng(1);
  // An unknown letter is refused and must leave the field as it was.
  EXPECT_FALSE(apply_special(field, 'x', sender, rng));
  EXPECT_EQ(field, start);
}

TEST(Engine, RotationAtTheWalls) {
  Engine engine = engine_on(settings_with("1"), Field{});
  ASSERT_TRUE(engine.rotate(1));  // upright, one row down at the top edge
  while (engine.move(-1)) {
  }
  // The piece's x is the origin of its shape, not its leftmost block, so the cell's offset is
  // added. Upright, the four cells share a column, and one of them is enough.
  ASSERT_EQ(engine.piece().x + piece_shape(PIECE_LINE, 1)[0].x, 0);
  // Lying down again against the left wall needs a kick two columns to the right.
  ASSERT_TRUE(engine.rotate(1));
  for (const Cell& c : piece_shape(engine.piece().kind, engine.piece().rotation)) {
    EXPECT_TRUE(Field::inside(engine.piece().x + c.x, engine.piece().y + c.y));
  }
  Engine right = engine_on(settings_with("7"), Field{});
  right.soft_drop();
  ASSERT_TRUE(right.rotate(-1));  // pointing left: two columns wide
  while (right.move(1)) {
  }
  EXPECT_TRUE(right.rotate(1)) << "the half cross turns against the right wall";
  for (const Cell& c : piece_shape(right.piece().kind, right.piece().rotation)) {
    EXPECT_LT(right.piece().x + c.x, FIELD_WIDTH);
  }
  // An upright line in a one-column well cannot lie down: the turn is refused.
  std::vector<std::string> well(18, "11111.111111");
  Engine stuck = engine_on(settings_with("1"), bottom_rows(well));
  ASSERT_TRUE(stuck.rotate(1));
  // From column 6 one step left puts the upright line over the well in column 5.
  stuck.move(-1);
  for (int i = 0; i < 10; ++i) stuck.soft_drop();
  const Piece before = stuck.piece();
  // The well's 18 rows begin at row 4, so this confirms the piece is down between the walls before
  // the turn is tried.
  ASSERT_GE(before.y, 4);
  EXPECT_FALSE(stuck.rotate(1));
  // A refused turn must restore everything, with no trace of the kicks tried.
  EXPECT_EQ(stuck.piece().rotation, before.rotation);
  EXPECT_EQ(stuck.piece().x, before.x);
  EXPECT_EQ(stuck.piece().y, before.y);
}

TEST(Engine, LevelsFollowLinesAndSetTheSpeed) {
  GameSettings s = settings_with("2");
  s.starting_level = 3;
  s.lines_per_level = 2;
  s.level_increase = 2;
  Engine engine(s, 5);
  // Not built with engine_on(), which would discard the start's events, and the announcement of
  // the starting level is among them.
  engine.replace_field(bottom_rows({"11111..11111", "11111..11111"}));
  ASSERT_TRUE(engine.start());
  auto events = engine.take_events();
  EXPECT_NE(std::find(events.begin(), events.end(), EngineEvent::LEVEL_CHANGED), events.end())
      << "the starting level is announced";
  EXPECT_EQ(engine.level(), 3);
  engine.hard_drop();
  // The square fills both gaps, so two lines are cleared: one step of level_increase, 3 + 2 = 5.
  EXPECT_EQ(engine.level(), 5);
  events = engine.take_events();
  EXPECT_NE(std::find(events.begin(), events.end(), EngineEvent::LEVEL_CHANGED), events.end());
  EXPECT_GT(fall_interval_ms(1), fall_interval_ms(5));
  const int y = engine.piece().y;
  // One millisecond short of the interval moves nothing, and the next one completes it: the engine
  // must carry elapsed time over between calls.
  engine.advance(fall_interval_ms(5) - 1);
  EXPECT_EQ(engine.piece().y, y);
  engine.advance(1);
  EXPECT_EQ(engine.piece().y, y + 1);
}

TEST(Engine, LosesWhenAPieceCannotEnter) {
  // Twenty rows leave rows 0 and 1 free, just enough for the first square. It lands where it
  // entered, the open column 4 keeps the rows from clearing, and the next square finds no room.
  std::vector<std::string> full(FIELD_HEIGHT - 2, "1111.1111111");
  Engine engine = engine_on(settings_with("2"), bottom_rows(full));
  engine.hard_drop();
  const auto events = engine.take_events();
  EXPECT_TRUE(engine.lost());
  EXPECT_NE(std::find(events.begin(), events.end(), EngineEvent::LOST), events.end());
}

TEST(Engine, DeterministicUnderASeed) {
  GameSettings s = settings_with("1234567");
  s.lines_per_special = 1;
  s.special_added = 2;
  s.special_frequencies = "123456789";
  // Plays a fixed script and records each upcoming piece and resulting field, so two games differ
  // in nothing but their seed. Refused turns and moves are ignored, since they must repeat too.
  auto play = [&](std::uint64_t seed) {
    Engine engine(s, seed);
    engine.start();
    std::string trace;
    for (int i = 0; i < 300 && !engine.lost(); ++i) {
      trace += piece_name(engine.next_piece());
      engine.rotate(i % 3);
      engine.move(i % 7 - 3);
      engine.hard_drop();
      // At i = 0, 25, 50 and so on, i % 9 runs through 0, 7, 5, 3, 1, 8, 6, 4, 2, so a game that
      // reaches i = 200 has received all nine specials.
      if (i % 25 == 0)
        engine.receive_special(SPECIAL_LETTERS[static_cast<std::size_t>(i % 9)], Field{});
      trace += full_text(engine.field());
    }
    return trace;
  };
  EXPECT_EQ(play(99), play(99));
  // Guards against a seed that is ignored, which would pass the comparison above.
  EXPECT_NE(play(99), play(100));
  // With a single digit as the frequencies, whatever the seed, the preview must show the same
  // piece each time.
  Engine only_j(settings_with("3"), 7);
  only_j.start();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(only_j.next_piece(), PIECE_LEFT_L);
    only_j.hard_drop();
  }
}

}  // namespace
