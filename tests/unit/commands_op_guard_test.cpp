// /op guessing: the delay table as a value (doubling to the ceiling, reset by a
// success, forgotten after an idle hour, bounded with the oldest address dropped) and
// /op itself under a replaced clock: unchecked and unlogged while the delay runs.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "net/op_guard.h"
#include "core/clock.h"
#include "unit/fixture.h"

namespace {

using Messages = std::vector<std::string>;

TEST(OpGuard, DelayDoublesFromTwoSecondsToAMinute) {
  const std::time_t expected[] = {0, 2, 4, 8, 16, 32, 60, 60, 60};
  for (int failures = 0; failures < 9; ++failures) {
    EXPECT_EQ(OpGuard::delay_after(failures), expected[failures]) << failures;
  }
  EXPECT_EQ(OpGuard::delay_after(1000), OP_DELAY_MAX);

  OpGuard guard;
  const std::uint64_t address = 0x7f000001;
  std::time_t now = 1000;
  for (const std::time_t delay : {2, 4, 8, 16, 32, 60, 60}) {
    guard.failed(address, now);
    // Whole seconds: a try is checked only once more than the delay has passed.
    for (std::time_t s = 0; s <= delay; ++s) EXPECT_GT(guard.wait_left(address, now + s), 0);
    now += delay + 1;
    EXPECT_EQ(guard.wait_left(address, now), 0) << delay;
  }
  EXPECT_EQ(guard.wait_left(0x7f000002, now), 0);  // another address is not held

  guard.succeeded(address);
  guard.failed(address, now);
  EXPECT_EQ(guard.wait_left(address, now + OP_DELAY_FIRST + 1), 0);

  // An hour without a failure starts the count again.
  guard.failed(address, now + 10);
  guard.failed(address, now + 10 + OP_GUARD_FORGET);
  EXPECT_EQ(guard.wait_left(address, now + 10 + OP_GUARD_FORGET + OP_DELAY_FIRST + 1), 0);
}

TEST(OpGuard, TableIsBoundedAndDropsTheAddressThatFailedLongestAgo) {
  OpGuard guard;
  const std::time_t now = 5000;
  for (std::uint64_t a = 0; a < OP_GUARD_ADDRESSES_MAX; ++a) guard.failed(a, now);
  guard.failed(0, now);  // address 0 failed again: now the newest
  guard.failed(OP_GUARD_ADDRESSES_MAX, now);
  EXPECT_EQ(guard.size(), OP_GUARD_ADDRESSES_MAX);
  EXPECT_GT(guard.wait_left(0, now), 0);
  EXPECT_EQ(guard.wait_left(1, now), 0);  // dropped
  EXPECT_GT(guard.wait_left(2, now), 0);
  EXPECT_GT(guard.wait_left(OP_GUARD_ADDRESSES_MAX, now), 0);
}

std::time_t fake_now = 0;
std::time_t fake_clock() { return fake_now; }

class OpCommand : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    fake_now = 2000000;
    set_clock_for_tests(fake_clock);
    lobby = &channel("lobby");
    mallory = &member(*lobby, "mallory", 1);
    mallory->address = 0x0a000001;
    again = &member(*lobby, "again", 2);
    again->address = mallory->address;  // a second connection from the same address
    other = &member(*lobby, "other", 3);
    other->address = 0x0a000002;
    write_file("game.secure", "op_password=secret\n");
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    ServerStateTest::TearDown();
  }
  std::size_t failures_logged() {
    const std::string log = read_file("game.log");
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find("Failed attempt to gain OP", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }
  Channel* lobby = nullptr;
  Client* mallory = nullptr;
  Client* again = nullptr;
  Client* other = nullptr;
  const std::string refused = "pline 0 Invalid Password! (Attempt logged)";
  const std::string granted = "pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP";
};

TEST_F(OpCommand, FailureHoldsTheAddressUncheckedAndUnloggedUntilTheDelayEnds) {
  run(*mallory, "/op guess");
  EXPECT_EQ(received("mallory"), Messages{refused});
  EXPECT_EQ(failures_logged(), 1u);

  // During the delay even the right password is refused, from any connection of that
  // address, and nothing is logged per attempt; another address is not held.
  fake_now += OP_DELAY_FIRST;
  for (Client* who : {mallory, again}) {
    for (int i = 0; i < 50; ++i) run(*who, "/op secret");
    EXPECT_EQ(received(who->nick), Messages(50, refused));
    EXPECT_EQ(who->level, 1);
  }
  EXPECT_EQ(failures_logged(), 1u);
  run(*other, "/op secret");
  EXPECT_EQ(received("other"), Messages{granted});

  // After the delay: checked again; a second failure doubles the delay.
  fake_now += 1;
  run(*again, "/op wrong");
  EXPECT_EQ(received("again"), Messages{refused});
  EXPECT_EQ(failures_logged(), 2u);
  fake_now += 2 * OP_DELAY_FIRST;
  run(*mallory, "/op secret");
  EXPECT_EQ(received("mallory"), Messages{refused});
  fake_now += 1;
  run(*mallory, "/op secret");
  EXPECT_EQ(received("mallory"), Messages{granted});
  EXPECT_EQ(mallory->level, 3);

  // The success reset the count: the next failure waits the first delay again.
  run(*again, "/op wrong");
  fake_now += OP_DELAY_FIRST + 1;
  run(*again, "/op secret");
  EXPECT_EQ(received("again"), (Messages{refused, granted}));
}

}  // namespace
