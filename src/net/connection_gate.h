// What admission keeps between connections: the descriptor budget, the resolver with
// the connections whose lookup runs, and the pace of the log entries about refusals.
#pragma once

#include <cstdint>

#include "net/descriptor_budget.h"
#include "net/resolver.h"

struct ConnectionGate {
  explicit ConnectionGate(SocketTable& table) : descriptors(table), resolver(table) {}

  DescriptorBudget descriptors;
  Resolver resolver;
  std::int64_t prelogin_logged_ms = 0;
  bool prelogin_logged = false;
  std::uint64_t prelogin_refused = 0;
};
