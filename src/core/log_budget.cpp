// Token bucket arithmetic of the log budget. Refill is counted in whole periods from
// the last refill, so a steady stream gets exactly one entry per period.
#include "core/log_budget.h"

bool LogBudget::allow(std::time_t now) {
  if (!started_) {
    started_ = true;
    refilled_at_ = now;
  }
  if (now > refilled_at_) {
    const std::time_t periods = (now - refilled_at_) / LOG_BUDGET_REFILL_SECONDS;
    if (periods >= LOG_BUDGET_BURST - tokens_) {
      tokens_ = LOG_BUDGET_BURST;
      refilled_at_ = now;
    } else {
      tokens_ += static_cast<int>(periods);
      refilled_at_ += periods * LOG_BUDGET_REFILL_SECONDS;
    }
  } else if (now < refilled_at_) {
    refilled_at_ = now;  // the clock went back: count from here
  }
  if (tokens_ > 0) {
    --tokens_;
    return true;
  }
  ++suppressed_;
  return false;
}

std::uint64_t LogBudget::take_suppressed() {
  const std::uint64_t count = suppressed_;
  suppressed_ = 0;
  return count;
}
