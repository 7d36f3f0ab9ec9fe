// The metrics snapshot of a Server: the gauges read from the records (players,
// connections by state, channels, games) and the counters that handlers add to at
// their sites (login refusals by reason, idle time-outs, failed /op, log entries left
// out), each moved by driving the handler itself.
#include <gtest/gtest.h>

#include <string>

#include "channel/client_log.h"
#include "channel/metrics_snapshot.h"
#include "channel/timers.h"
#include "login/prelogin.h"
#include "unit/fixture.h"
#include "unit/login_lines.h"

namespace {

class MetricsSnapshotTest : public ServerStateTest {
 protected:
  std::uint64_t refused(Refusal why) {
    return snapshot_metrics(server).counters.refused[static_cast<std::size_t>(why)];
  }
  // A new connection of `channel` sends one login line.
  void login(Channel& channel, const std::string& nick, const std::string& version) {
    Client& newcomer = member(channel, "???", 0, {.state = STATE_INIT});
    std::string line = encode_login_line("brikkastart " + nick + " " + version);
    handle_init_line(server, newcomer, line);
  }
};

TEST_F(MetricsSnapshotTest, GaugesCountTheRecords) {
  Channel& lobby = channel("lobby");
  Channel& arena = channel("arena");
  arena.game_state = GAME_RUNNING;
  channel("hall").game_state = GAME_PAUSED;
  channel("empty");
  member(lobby, "Ann", 1);
  member(lobby, "Ted", 2, {.state = STATE_TEAM});
  member(lobby, "???", 0, {.state = STATE_INIT});
  member(lobby, "???", 0, {.state = STATE_INIT});
  member(arena, "Bob", 1, {.play = PLAY_ACTIVE});

  MetricsSnapshot s = snapshot_metrics(server);
  EXPECT_EQ(s.players, 3);
  EXPECT_EQ(s.channels, 4);
  EXPECT_EQ(s.games_running, 1);
  EXPECT_EQ(s.games_paused, 1);
  EXPECT_EQ(s.connections_of(ConnectionKind::INIT, TransportKind::PLAIN), 2);
  EXPECT_EQ(s.connections_of(ConnectionKind::TEAM, TransportKind::PLAIN), 1);
  EXPECT_EQ(s.connections_of(ConnectionKind::CHANNEL, TransportKind::PLAIN), 2);
  EXPECT_EQ(s.connections_of(ConnectionKind::CHANNEL, TransportKind::WEBSOCKET), 0);
  EXPECT_EQ(s.watchers, 0);
}

TEST_F(MetricsSnapshotTest, LoginRefusalsAreCountedByReason) {
  Channel& lobby = channel("lobby");
  lobby.maxplayers = 2;
  member(lobby, "Ann", 1);
  login(lobby, "ann", "1.13");     // taken, in another case
  login(lobby, "Server", "1.13");  // reserved
  login(lobby, "Cy", "1.12");      // old client
  EXPECT_EQ(refused(Refusal::NICKNAME), 2u);
  EXPECT_EQ(refused(Refusal::VERSION), 1u);
  EXPECT_EQ(refused(Refusal::CHANNEL_FULL), 0u);

  login(lobby, "Dee", "1.13");  // takes the last place
  login(lobby, "Eve", "1.13");
  EXPECT_EQ(refused(Refusal::CHANNEL_FULL), 1u);
  EXPECT_EQ(snapshot_metrics(server).players, 2);
}

TEST_F(MetricsSnapshotTest, TimeOutsFailedOpAndSuppressedLogEntries) {
  write_file("game.secure", "op_password=secret\n");
  Channel& lobby = channel("lobby");
  Client& quiet = member(lobby, "quiet", 1);
  Client& noisy = member(lobby, "noisy", 2);
  quiet.idle_left = 1;
  run(noisy, "/op guess");
  run(noisy, "/op secret");  // refused unchecked while the delay runs: a failure too
  for (int i = 0; i < 25; ++i) log_input(noisy, LOG_ANY_LEVEL, "entry\n");
  run_timers(server);

  const Counters c = snapshot_metrics(server).counters;
  EXPECT_EQ(c.idle_timeouts, 1u);
  EXPECT_EQ(c.op_failures, 2u);
  // The first /op's entry and 25 more: a burst of 20 is written.
  EXPECT_EQ(c.log_entries_suppressed, 6u);
}

}  // namespace
