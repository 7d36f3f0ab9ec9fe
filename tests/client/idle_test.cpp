// Idle players in a game, through the real server with a short timeout_ingame: a player
// who stays silent in a running game is timed out and its client shows the server's
// words; a pause the operator asked for, twice as long as the timeout, drops nobody, and
// once the game goes on a silent player times out as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/core/texts.h"
#include "live_client.h"
#include "support/server_harness.h"

using namespace client;
using client_e2e::LiveClient;

namespace {

const std::string SHORT_TIMEOUT_CONF = "timeout_ingame=2\n";
const auto NEVER = [] { return false; };

// The words of the DISCONNECTED event among `events`, or "(none)".
std::string disconnect_words(const std::vector<Event>& events) {
  for (const Event& e : events) {
    if (e.kind == EventKind::DISCONNECTED) return e.text;
  }
  return "(none)";
}

class IdleInGame : public ::testing::Test {
 protected:
  void SetUp() override {
    server.write_file("game.conf", SHORT_TIMEOUT_CONF);
    server.start_ok();
    alpha_ = std::make_unique<LiveClient>("Alpha");
    beta_ = std::make_unique<LiveClient>("Beta");
    ASSERT_TRUE(alpha().pump_until([&] { return alpha().session.in_channel(); }));
    ASSERT_TRUE(beta().pump_until([&] { return beta().session.player(1).present; }));
    ASSERT_TRUE(alpha().pump_until([&] { return alpha().session.player(2).present; }));
    ASSERT_TRUE(alpha().session.ask_start());
    ASSERT_TRUE(alpha().pump_until([&] { return alpha().session.engine() != nullptr; }));
    ASSERT_TRUE(beta().pump_until([&] { return beta().session.engine() != nullptr; }));
  }
  // Alpha speaks every quarter second while Beta says nothing, up to `limit_ms`.
  void only_alpha_speaks(int limit_ms) {
    for (int waited = 0; waited < limit_ms && !beta().closed(); waited += 500) {
      alpha().session.say("still here");
      alpha().pump_until(NEVER, 250);
      beta().pump_until([&] { return beta().closed(); }, 250);
    }
  }

  e2e::ServerProcess server;
  // Made once the server runs.
  std::unique_ptr<LiveClient> alpha_;
  std::unique_ptr<LiveClient> beta_;
  LiveClient& alpha() { return *alpha_; }
  LiveClient& beta() { return *beta_; }
};

TEST_F(IdleInGame, ASilentPlayerTimesOutAndItsClientSaysWhy) {
  beta().session.take_events();
  only_alpha_speaks(6000);
  ASSERT_TRUE(beta().closed()) << "Beta was not timed out";
  EXPECT_EQ(disconnect_words(beta().session.take_events()), "You have timed out! Disconnecting!");
  EXPECT_FALSE(alpha().closed());
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(IdleInGame, APauseOfTwiceTheTimeoutDropsNobody) {
  ASSERT_TRUE(alpha().session.toggle_pause());
  ASSERT_TRUE(alpha().pump_until([&] { return alpha().session.game_state() == GameState::PAUSED; }));
  ASSERT_TRUE(beta().pump_until([&] { return beta().session.game_state() == GameState::PAUSED; }));
  // Nobody sends anything for twice the timeout and a second.
  for (int waited = 0; waited < 5000; waited += 500) {
    alpha().pump_until(NEVER, 250);
    beta().pump_until(NEVER, 250);
  }
  EXPECT_FALSE(alpha().closed()) << disconnect_words(alpha().session.take_events());
  ASSERT_FALSE(beta().closed()) << disconnect_words(beta().session.take_events());
  ASSERT_TRUE(alpha().session.toggle_pause());
  ASSERT_TRUE(alpha().pump_until([&] { return alpha().session.game_state() == GameState::RUNNING; }));
  ASSERT_TRUE(beta().pump_until([&] { return beta().session.game_state() == GameState::RUNNING; }));
  EXPECT_EQ(beta().session.status(), PlayStatus::PLAYING);
  // The game goes on, and a silent player times out as before.
  only_alpha_speaks(6000);
  EXPECT_TRUE(beta().closed()) << "a silent player in a running game must still time out";
  EXPECT_FALSE(alpha().closed());
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
