// The /op delay table: a list in order of the last failure, so the entry to drop when
// the table is full is always at its front, and a map from address into that list.
#include "net/op_guard.h"

#include <algorithm>
#include <iterator>

namespace {

// Beyond this the doubled delay is past the ceiling anyway.
constexpr int FAILURES_COUNTED_MAX = 16;

}  // namespace

std::time_t OpGuard::delay_after(int failures) {
  if (failures <= 0) return 0;
  std::time_t delay = OP_DELAY_FIRST;
  for (int i = 1; i < failures && delay < OP_DELAY_MAX; ++i) delay *= 2;
  return std::min(delay, OP_DELAY_MAX);
}

std::time_t OpGuard::wait_left(std::uint64_t address, std::time_t now) const {
  const auto found = by_address_.find(address);
  if (found == by_address_.end()) return 0;
  const Entry& entry = *found->second;
  // A clock that went back counts as no time passed.
  const std::time_t passed = std::max<std::time_t>(now - entry.failed_at, 0);
  if (passed >= OP_GUARD_FORGET) return 0;
  const std::time_t delay = delay_after(entry.failures);
  return passed > delay ? 0 : delay - passed + 1;
}

void OpGuard::failed(std::uint64_t address, std::time_t now) {
  int failures = 0;
  if (const auto found = by_address_.find(address); found != by_address_.end()) {
    const Entry& old = *found->second;
    if (now - old.failed_at < OP_GUARD_FORGET) failures = old.failures;
    entries_.erase(found->second);
    by_address_.erase(found);
  } else if (by_address_.size() >= OP_GUARD_ADDRESSES_MAX) {
    by_address_.erase(entries_.front().address);
    entries_.pop_front();
  }
  entries_.push_back(Entry{address, std::min(failures + 1, FAILURES_COUNTED_MAX), now});
  by_address_[address] = std::prev(entries_.end());
}

void OpGuard::succeeded(std::uint64_t address) {
  const auto found = by_address_.find(address);
  if (found == by_address_.end()) return;
  entries_.erase(found->second);
  by_address_.erase(found);
}

void OpGuard::clear() {
  entries_.clear();
  by_address_.clear();
}
