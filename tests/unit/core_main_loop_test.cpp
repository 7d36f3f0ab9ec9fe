// The main loop: the timer tick driven by a replaced clock (one tick per pass at most,
// lost seconds not made up), fair service of ready sockets, answers written at the end
// of the pass that handled the line, and departures during a pass.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <ctime>
#include <string>
#include <vector>

#include "channel/records.h"
#include "core/clock.h"
#include "daemon/server.h"
#include "net/socket_table.h"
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
    for (int fd : peers_) ::close(fd);
    ServerStateTest::TearDown();
  }
  [[nodiscard]] Socket socket_pair(int& peer) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    peers_.push_back(peer);
    return server.sockets.add(fds[0], 0);
  }


  // A client waiting in STATE_INIT, linked at the head of the channel.
  Client& waiting(Channel& channel, int& peer, int idle_left = 100) {
    auto client = std::make_unique<Client>();
    client->socket = socket_pair(peer);
    client->state = STATE_INIT;
    client->host = "peer";
    client->idle_left = idle_left;
    return link_client(channel, std::move(client));
  }
  static void put(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the peer has received so far, without waiting.
  static std::string take(int fd) {
    std::string got;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  static bool closed(int fd) {
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  }

 private:
  std::vector<int> peers_;
};

TEST_F(MainLoopTest, TicksOncePerPassAndDoesNotMakeUpLostSeconds) {
  Channel& channel = server.world.create_channel("lineblox");
  int idle_peer = -1;
  auto client = std::make_unique<Client>();
  client->socket = socket_pair(idle_peer);
  client->state = STATE_CHANNEL;
  client->idle_left = 10;
  Client& idle = link_client(channel, std::move(client));

  // Lines from a socket no client owns keep every pass from waiting.
  int stray_peer = -1;
  const Socket stray = socket_pair(stray_peer);
  const std::string lines = "a\xff" "b\xff" "c\xff" "d\xff";
  ASSERT_EQ(::write(stray_peer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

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
}

const std::string VERSION_ANSWER = "1.13.16\n+OK\n";
const std::string PLAYERS_ANSWER = "Number of players logged in: 0\n";

// A client that sends a burst gets one line handled per pass, each answered before
// its next line is handled, and an older client's line is not held back by it.
TEST_F(MainLoopTest, FloodingClientGetsOneLinePerPassAndHoldsNobodyBack) {
  Channel& channel = server.world.create_channel("lineblox");
  int older_peer = -1;
  int flood_peer = -1;
  waiting(channel, older_peer);
  waiting(channel, flood_peer);
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "version\xff";
  put(flood_peer, burst);
  put(older_peer, "playerquery\xff");

  run_pass(server);
  EXPECT_EQ(take(flood_peer), VERSION_ANSWER);
  EXPECT_EQ(take(older_peer), PLAYERS_ANSWER);
  for (int pass = 2; pass <= 20; ++pass) {
    run_pass(server);
    EXPECT_EQ(take(flood_peer), VERSION_ANSWER) << "pass " << pass;
  }
  put(older_peer, "version\xff");
  run_pass(server);
  EXPECT_EQ(take(older_peer), VERSION_ANSWER);
}

// A client timed out by the tick at the start of a pass gets its last message and then
// the close, at the end of that pass; the line it had sent is never handled, while the
// other client is served in the same pass.
TEST_F(MainLoopTest, ClientRemovedDuringAPassGetsItsLastOutputThenTheClose) {
  Channel& channel = server.world.create_channel("lineblox");
  int staying_peer = -1;
  int leaving_peer = -1;
  waiting(channel, staying_peer);
  waiting(channel, leaving_peer, 1);
  put(leaving_peer, "version\xff");
  put(staying_peer, "version\xff");

  run_pass(server);
  EXPECT_EQ(take(leaving_peer), std::string("pline 0 \x14You have timed out! Disconnecting!\xff"));
  EXPECT_TRUE(closed(leaving_peer));
  EXPECT_EQ(take(staying_peer), VERSION_ANSWER);
  ASSERT_EQ(channel.members.size(), 1u);
}

// A connection that does not log in is closed after login_timeout seconds (counted by
// the tick) even while it keeps sending queries; a logged-in one is not affected.
TEST_F(MainLoopTest, ConnectionThatNeverLogsInIsClosedAfterTheLoginTimeout) {
  Channel& channel = server.world.create_channel("lineblox");
  int lingering_peer = -1;
  int player_peer = -1;
  Client& lingering = waiting(channel, lingering_peer);
  lingering.login_left = 3;
  Client& player = waiting(channel, player_peer);
  player.state = STATE_CHANNEL;
  player.login_left = 3;  // left over from before its login: no longer counts

  for (int second = 1; second <= 2; ++second) {
    put(lingering_peer, "version\xff");
    run_pass(server);
    EXPECT_EQ(take(lingering_peer), VERSION_ANSWER) << second;
    fake_now += 1;
  }
  put(lingering_peer, "version\xff");
  run_pass(server);  // the third tick: time is up before the line is handled
  EXPECT_EQ(take(lingering_peer),
            std::string("pline 0 \x14You have timed out! Disconnecting!\xff"));
  EXPECT_TRUE(closed(lingering_peer));
  ASSERT_EQ(channel.members.size(), 1u);
  EXPECT_EQ(channel.members.front().get(), &player);
}

}  // namespace
