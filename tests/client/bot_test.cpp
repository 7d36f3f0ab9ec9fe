// The bot's choices: its placement keeps a game alone going for a long time, and its
// specials go where they help it (the helpful ones on itself, the harmful ones on the
// opponent with the lowest stack, never on a team mate).
#include <gtest/gtest.h>

#include <string>

#include "client/core/bot.h"
#include "client/core/session.h"

using namespace client;

namespace {

TEST(Bot, PlacementKeepsAGameGoing) {
  GameSettings settings;
  settings.block_frequencies = "1234567";
  settings.special_frequencies = "1";
  settings.lines_per_special = 1000;
  Engine engine(settings, 3);
  ASSERT_TRUE(engine.start());
  int pieces = 0;
  for (; pieces < 2000 && !engine.lost(); ++pieces) {
    const auto placement = choose_placement(engine);
    ASSERT_TRUE(placement.has_value());
    for (int turn = 0; turn < placement->rotation; ++turn) engine.rotate(1);
    for (int step = 0; step < FIELD_WIDTH && engine.piece().x != placement->x; ++step) {
      engine.move(engine.piece().x < placement->x ? 1 : -1);
    }
    engine.hard_drop();
  }
  EXPECT_FALSE(engine.lost()) << "lost after " << pieces << " pieces";
  EXPECT_GT(engine.lines(), 2000 * 4 / FIELD_WIDTH - 20) << "nearly every cell placed was cleared";
}

TEST(Bot, SpecialTargets) {
  Session session("Me", "red", 1);
  session.receive("playernum 1", 0);
  session.receive("playerjoin 2 Mate", 0);
  session.receive("team 2 red", 0);
  session.receive("playerjoin 3 Low", 0);
  session.receive("playerjoin 4 High", 0);
  session.receive("newgame 0 1 2 1 1 1 18 2 1 1 1", 0);
  Field high;
  for (int y = 10; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH - 1; ++x) high.set(x, y, 1);
  }
  Field low;
  low.set(0, FIELD_HEIGHT - 1, 1);
  session.receive("f 2 " + full_text(Field{}), 0);  // the empty field of a team mate
  session.receive("f 3 " + full_text(low), 0);
  session.receive("f 4 " + full_text(high), 0);
  EXPECT_EQ(special_target(session, 'a'), 3) << "harmful: the leading opponent, not the team mate";
  EXPECT_EQ(special_target(session, 'q'), 3);
  EXPECT_EQ(special_target(session, 'c'), 1) << "helpful: oneself";
  EXPECT_EQ(special_target(session, 'g'), 1);
  EXPECT_EQ(special_target(session, 'n'), 0) << "a low own stack keeps the nuke back";
  EXPECT_EQ(special_target(session, 's'), 0) << "switching with a lower stack would not pay";
  session.receive("playerlost 3", 0);
  EXPECT_EQ(special_target(session, 'a'), 4) << "players who are out are no target";
}

}  // namespace
