// The main loop: the timer tick driven by a replaced clock (one tick per pass at most,
// lost seconds not made up), fair service of ready sockets, answers written at the end
// of the pass that handled the line, and departures during a pass.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "channel/records.h"
#include "core/clock.h"
#include "daemon/server.h"
#include "net/send.h"
#include "unit/fixture.h"

namespace {

std::time_t fake_now = 0;
std::time_t fake_clock() { return fake_now; }

class MainLoopTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    // Far past the last tick of any earlier case: the first pass ticks.
    fake_now += 1000000;
    set_clock_for_tests(fake_clock);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    ServerStateTest::TearDown();
  }

  // A client waiting in STATE_INIT, linked at the head of the channel.
  Client& waiting(Channel& channel, int idle_left = 100) {
    return member(channel, "", 0, {.state = STATE_INIT, .host = "peer", .idle_left = idle_left});
  }
};

TEST_F(MainLoopTest, TicksOncePerPassAndDoesNotMakeUpLostSeconds) {
  Channel& channel = server.world.create_channel("lineblox");
  Client& idle = member(channel, "", 0, {.idle_left = 10});

  // Lines from a socket no client owns keep every pass from waiting.
  connection().send("a\xff" "b\xff" "c\xff" "d\xff");

  run_pass(server);  // the first pass after start-up ticks
  EXPECT_EQ(idle.idle_left, 9);
  run_pass(server);  // same second: no tick
  EXPECT_EQ(idle.idle_left, 9);
  fake_now += 3;
  run_pass(server);  // three seconds later: one tick, not three
  EXPECT_EQ(idle.idle_left, 8);
  fake_now += 1;
  run_pass(server);
  EXPECT_EQ(idle.idle_left, 7);
  // Every pass is timed for the metrics page.
  EXPECT_EQ(server.counters.pass_seconds.count, 4u);
}

const std::string VERSION_ANSWER = "1.13.16\n+OK\n";
const std::string PLAYERS_ANSWER = "Number of players logged in: 0\n";

// A client that sends a burst gets one line handled per pass, each answered before
// its next line is handled, and an older client's line is not held back by it.
TEST_F(MainLoopTest, FloodingClientGetsOneLinePerPassAndHoldsNobodyBack) {
  Channel& channel = server.world.create_channel("lineblox");
  Peer& older = peer(waiting(channel));
  Peer& flood = peer(waiting(channel));
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "version\xff";
  flood.send(burst);
  older.send("playerquery\xff");

  run_pass(server);
  EXPECT_EQ(flood.bytes(), VERSION_ANSWER);
  EXPECT_EQ(older.bytes(), PLAYERS_ANSWER);
  for (int pass = 2; pass <= 20; ++pass) {
    run_pass(server);
    EXPECT_EQ(flood.bytes(), VERSION_ANSWER) << "pass " << pass;
  }
  older.send("version\xff");
  run_pass(server);
  EXPECT_EQ(older.bytes(), VERSION_ANSWER);
}

// A client timed out by the tick at the start of a pass gets its last message and then
// the close, at the end of that pass; the line it had sent is never handled, while the
// other client is served in the same pass.
TEST_F(MainLoopTest, ClientRemovedDuringAPassGetsItsLastOutputThenTheClose) {
  Channel& channel = server.world.create_channel("lineblox");
  Peer& staying = peer(waiting(channel));
  Peer& leaving = peer(waiting(channel, 1));
  leaving.send("version\xff");
  staying.send("version\xff");

  run_pass(server);
  EXPECT_EQ(leaving.bytes(), std::string("pline 0 \x14You have timed out! Disconnecting!\xff"));
  EXPECT_TRUE(leaving.closed());
  EXPECT_EQ(staying.bytes(), VERSION_ANSWER);
  ASSERT_EQ(count_members(channel), 1);
}

// A connection that does not log in is closed after login_timeout seconds (counted by
// the tick) even while it keeps sending queries, and so is one that sent its login line
// but no team statement; a logged-in one is not affected.
TEST_F(MainLoopTest, ConnectionThatNeverLogsInIsClosedAfterTheLoginTimeout) {
  Channel& channel = server.world.create_channel("lineblox");
  Client& lingering = waiting(channel);
  lingering.login_left = 3;
  Peer& lingering_peer = peer(lingering);
  Client& teamless = waiting(channel);
  set_client_state(teamless, STATE_TEAM);
  teamless.login_left = 3;
  Peer& teamless_peer = peer(teamless);
  Client& player = waiting(channel);
  set_client_state(player, STATE_CHANNEL);
  player.login_left = 3;  // left over from before its login: no longer counts

  for (int second = 1; second <= 2; ++second) {
    lingering_peer.send("version\xff");
    run_pass(server);
    EXPECT_EQ(lingering_peer.bytes(), VERSION_ANSWER) << second;
    fake_now += 1;
  }
  lingering_peer.send("version\xff");
  run_pass(server);  // the third tick: time is up before the line is handled
  EXPECT_EQ(lingering_peer.bytes(),
            std::string("pline 0 \x14You have timed out! Disconnecting!\xff"));
  EXPECT_TRUE(lingering_peer.closed());
  EXPECT_EQ(teamless_peer.bytes(),
            std::string("pline 0 \x14You have timed out! Disconnecting!\xff"));
  EXPECT_TRUE(teamless_peer.closed());
  ASSERT_EQ(count_members(channel), 1);
  EXPECT_EQ(channel.members().front().get(), &player);
}

}  // namespace
