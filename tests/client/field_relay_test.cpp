// Fields through the real server: one session's updates, in the full and the partial
// form, arrive cell for cell at another; a third that enters during the game receives
// the same field from the server's stored copy.
#include <gtest/gtest.h>

#include <string>

#include "live_client.h"
#include "support/server_harness.h"

using namespace client;
using client_e2e::LiveClient;

namespace {

Field random_field(std::uint64_t seed) {
  Rng rng(seed);
  Field field;
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    for (int x = 0; x < FIELD_WIDTH; ++x)
      field.set(x, y, static_cast<std::uint8_t>(rng.below(LAST_SPECIAL + 1)));
  }
  return field;
}

TEST(FieldRelay, BothFormsArriveCellForCell) {
  e2e::ServerProcess server;
  server.start_ok();
  LiveClient a("Alpha");
  ASSERT_TRUE(a.pump_until([&] { return a.session.in_channel(); }));
  LiveClient b("Beta");
  ASSERT_TRUE(b.pump_until([&] { return b.session.player(1).present; }));
  ASSERT_TRUE(a.pump_until([&] { return a.session.player(2).present; }));

  // A game, so that a later arrival is sent the stored fields.
  a.session.ask_start();
  ASSERT_TRUE(a.pump_until([&] { return a.session.engine() != nullptr; }));
  ASSERT_TRUE(b.pump_until([&] { return b.session.engine() != nullptr; }));

  Field sent;
  const Field dense = random_field(11);
  const std::string full = update_text(sent, dense);
  ASSERT_EQ(full.size(), 264u);
  a.connection.send(field_message(1, full));
  sent = dense;
  EXPECT_TRUE(b.pump_until([&] { return b.session.player(1).field == sent; }));

  Field changed = dense;
  changed.set(0, 0, 0);
  changed.set(11, 21, special_cell('o'));
  changed.set(5, 10, 3);
  const std::string partial = update_text(sent, changed);
  ASSERT_LT(partial.size(), 264u);
  ASSERT_TRUE(partial[0] >= '!' && partial[0] <= '/') << partial;
  a.connection.send(field_message(1, partial));
  sent = changed;
  EXPECT_TRUE(b.pump_until([&] { return b.session.player(1).field == sent; }));

  LiveClient c("Gamma");
  EXPECT_TRUE(c.pump_until([&] { return c.session.player(1).field == sent; }))
      << full_text(c.session.player(1).field);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
