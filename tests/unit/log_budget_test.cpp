// Log budgets: the token bucket as a value (burst, steady rate, idle refill, a clock
// that goes back) and the budgeted log of one client (the level test first, the count
// of suppressed entries written before the next entry and at departure).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "channel/client_log.h"
#include "channel/departure.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/log_budget.h"
#include "unit/fixture.h"

namespace {

// How many of `tries` entries, all at `now`, the budget lets through.
int allowed(LogBudget& budget, std::time_t now, int tries) {
  int n = 0;
  for (int i = 0; i < tries; ++i) n += budget.allow(now) ? 1 : 0;
  return n;
}

TEST(LogBudget, BurstThenOnePerSecondThenRefilledByIdleTime) {
  LogBudget budget;
  const std::time_t t = 5000;
  EXPECT_EQ(allowed(budget, t, 100), LOG_BUDGET_BURST);
  EXPECT_EQ(budget.suppressed(), 100u - LOG_BUDGET_BURST);
  EXPECT_EQ(budget.take_suppressed(), 100u - LOG_BUDGET_BURST);
  EXPECT_EQ(budget.take_suppressed(), 0u);

  // A steady flood: exactly one entry per second.
  for (std::time_t s = 1; s <= 30; ++s) EXPECT_EQ(allowed(budget, t + s, 50), 1) << s;
  EXPECT_EQ(budget.suppressed(), 30u * 49);

  // Idle time refills up to the burst, never beyond it.
  EXPECT_EQ(allowed(budget, t + 30 + 7, 100), 7);
  EXPECT_EQ(allowed(budget, t + 1000, 100), LOG_BUDGET_BURST);
}

TEST(LogBudget, ClockGoingBackRefillsNothing) {
  LogBudget budget;
  EXPECT_EQ(allowed(budget, 1000, 100), LOG_BUDGET_BURST);
  EXPECT_EQ(allowed(budget, 10, 100), 0);
  EXPECT_EQ(allowed(budget, 12, 100), 2);
}

std::time_t fake_now = 0;
std::time_t fake_clock() { return fake_now; }

class ClientLogTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    fake_now = 1000000;
    set_clock_for_tests(fake_clock);
    lobby_ = &server.world.create_channel("lobby");
    mallory_ = &member(*lobby_, "Mallory", 1);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    ServerStateTest::TearDown();
  }
  void invalid(int times, int level = 1) {
    for (int i = 0; i < times; ++i) log_input(*mallory_, level, "bad %d\n", i);
  }
  Channel* lobby_ = nullptr;
  Client* mallory_ = nullptr;
};

TEST_F(ClientLogTest, SuppressedEntriesAreCountedBeforeTheNextOneAndAtDeparture) {
  set_log_verbosity(4);
  invalid(50);
  ++fake_now;
  invalid(1);
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(LOG_BUDGET_BURST) + 2);
  EXPECT_EQ(lines[LOG_BUDGET_BURST - 1], "bad 19\n");
  EXPECT_EQ(lines[LOG_BUDGET_BURST], "Mallory (host-Mallory): 30 log entries suppressed\n");
  EXPECT_EQ(lines.back(), "bad 0\n");

  invalid(5);  // the same second: all suppressed, counted at departure
  disconnect(*mallory_, EndReason::PeerLeft);
  lines = log_lines();
  EXPECT_EQ(lines[lines.size() - 2], "Mallory (host-Mallory): 5 log entries suppressed\n");
  EXPECT_NE(lines.back().find("Lost telnet connection"), std::string::npos) << lines.back();
}

TEST_F(ClientLogTest, EntriesAboveVerboseCostNothingAndTheUnlevelledOneIsBudgeted) {
  set_log_verbosity(4);
  invalid(100, 9);
  EXPECT_TRUE(log_lines().empty());
  invalid(LOG_BUDGET_BURST, 4);
  EXPECT_EQ(log_lines().size(), static_cast<std::size_t>(LOG_BUDGET_BURST));

  // Written whatever `verbose` holds, but within the same budget.
  server.settings.verbose = -1;
  ++fake_now;
  for (int i = 0; i < 3; ++i) log_input(*mallory_, LOG_ANY_LEVEL, "query\n");
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(LOG_BUDGET_BURST) + 1);
  EXPECT_EQ(lines.back(), "query\n");
}

}  // namespace
