// Limits against hostile or unlucky peers, against the real server: descriptors run
// out without a spin and without losing the log, a peer that stops reading is cut off
// at the output cap while the others play on, connections that never log in time out
// and are capped per address, and a name server that never answers stalls nobody.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/config_files.h"
#include "support/server_harness.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

const std::string SERVER_FULL = "noconnecting Server is Full!";
const std::string TIMED_OUT = "pline 0 \x14You have timed out! Disconnecting!";

// CPU time (user and system, in clock ticks) the process has used so far.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Connections until `count` are open; each either stays (silent) or is refused.
struct Crowd {
  std::deque<TestClient> kept;
  int refused = 0;
};

// Refusals may wait for the listener's rest (a second) to end.
Crowd connect_crowd(int count) {
  Crowd crowd;
  std::deque<TestClient> all(static_cast<std::size_t>(count));
  for (TestClient& client : all) {
    if (!client.connect()) ADD_FAILURE() << "a connection failed";
  }
  const auto deadline = Clock::now() + 2500ms;
  for (int i = 0; i < count; ++i) {
    TestClient& client = all[static_cast<std::size_t>(i)];
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    const auto first = client.read_message(std::max(left, Millis(20)));
    if (first) {
      EXPECT_EQ(*first, SERVER_FULL) << "connection " << i;
      EXPECT_TRUE(client.wait_closed()) << "connection " << i;
      ++crowd.refused;
    } else {
      crowd.kept.push_back(std::move(client));
    }
  }
  return crowd;
}

}  // namespace

// With 64 descriptors the server keeps a reserve: past its budget new connections get
// a refusal, the loop stays idle, the condition is logged once, and the log goes on.
TEST(Limits, OutOfDescriptorsRefusesWithoutSpinningAndKeepsTheLog) {
  ServerProcess server;
  server.write_file("game.conf", "verbose=9\nmax_prelogin_per_address=0\n");
  server.set_descriptor_limit(64, 64);
  server.start_ok();

  Crowd crowd = connect_crowd(60);
  EXPECT_GE(crowd.kept.size(), 30u);
  EXPECT_GE(crowd.refused, 10);
  // A second burst, after the listener's rest.
  std::this_thread::sleep_for(1200ms);
  Crowd more = connect_crowd(5);
  EXPECT_EQ(more.refused, 5);

  const long before = cpu_ticks(server.daemon_pid());
  std::this_thread::sleep_for(2s);
  EXPECT_LE(cpu_ticks(server.daemon_pid()) - before, 20) << "the server spins";

  // The log still takes entries, and the condition was logged once for both bursts.
  crowd.kept.front().send_raw("playerquery\n");
  EXPECT_EQ(crowd.kept.front().read_plain_line(), "Number of players logged in: 0");
  EXPECT_TRUE(server.wait_for_log(": Playerquery request\n"));
  EXPECT_EQ(count_of(server.read_file("game.log"), "Out of descriptors - Denying"), 1u);

  // Room again once some leave.
  for (int i = 0; i < 5; ++i) crowd.kept.pop_back();
  std::this_thread::sleep_for(200ms);  // their departures take effect
  TestClient fresh;
  ASSERT_TRUE(fresh.connect());
  EXPECT_TRUE(fresh.silent(300ms));
  fresh.send_raw("version\n");
  EXPECT_EQ(fresh.read_plain_line(), "1.13.16");
  EXPECT_EQ(server.stop(), 0);
}

// A peer asking for answers it never reads is cut off at the 1 MiB cap, and two players
// chatting meanwhile are not held up. The answers made before the cut add up to the cap
// plus the kernel's share, which the small send buffer keeps small too.
TEST(Limits, PeerThatStopsReadingIsCutOffAtTheCapWhileOthersPlay) {
  ServerProcess server;
  server.write_file("game.winlist", config_files::full_winlist());
  server.start_ok();
  TestClient alice;
  TestClient bob;
  ASSERT_TRUE(alice.connect());
  ASSERT_EQ(alice.join("alice"), 1);
  ASSERT_TRUE(bob.connect());
  ASSERT_EQ(bob.join("bob"), 2);
  alice.drain(100ms);

  // One answer's size, as a reading client sees it.
  TestClient probe;
  ASSERT_TRUE(probe.connect());
  probe.send_raw("getwinlist\n");
  std::size_t answer = 0;
  for (auto line = probe.read_plain_line(); line; line = probe.read_plain_line()) {
    answer += line->size() + 1;
    if (*line == "+OK") break;
  }
  ASSERT_GT(answer, 4000u);
  probe.close();

  TestClient deaf;
  ASSERT_TRUE(deaf.connect());
  const int small = 64 << 10;
  ::setsockopt(deaf.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string queries;
  for (int i = 0; i < 2000; ++i) queries += "getwinlist\n";  // some 9 MB of answers
  deaf.send_raw(queries);

  for (int i = 0; i < 5; ++i) {
    const auto sent = Clock::now();
    alice.send("pline 1 round " + std::to_string(i));
    EXPECT_EQ(bob.read_message(500ms), "pline 1 \x04round " + std::to_string(i));
    EXPECT_LT(Clock::now() - sent, 100ms) << "round " << i;
  }
  EXPECT_TRUE(server.wait_for_log(": peer stopped reading - Closing\n", 20s));
  ASSERT_TRUE(deaf.wait_closed(20s));
  // The count of suppressed entries comes with the departure, after the cut.
  EXPECT_TRUE(server.wait_for_log(" log entries suppressed\n", 5s));
  const std::string log = server.read_file("game.log");
  const std::string before_cut = log.substr(0, log.find(": peer stopped reading"));
  // Requests handled: the entries written plus those the client's log budget counted as
  // suppressed. The count written at departure also holds requests handled after the
  // cut, so it widens only the lower bound's side.
  const auto handled = [](const std::string& text) {
    std::size_t n = count_of(text, ": GetWinlist request");
    const std::string tail = " log entries suppressed\n";
    for (std::size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
      const std::size_t start = text.rfind(' ', at - 1) + 1;
      n += std::stoul(text.substr(start, at - start));
    }
    return n;
  };
  // The probe's request, and the last one whose answer no longer fitted.
  EXPECT_GE((handled(log) - 1) * answer, std::size_t{1} << 20);
  EXPECT_LE((handled(before_cut) - 2) * answer, (std::size_t{1} << 20) + (512u << 10));
  alice.send("pline 1 after");
  EXPECT_EQ(bob.read_message(), "pline 1 \x04" "after");
  EXPECT_EQ(server.stop(), 0);
}

// login_timeout and max_prelogin_per_address from game.conf: three connections that
// never log in are kept, the fourth is refused, the three are closed when their time is
// up, and the player who logged in counts for neither.
TEST(Limits, ConnectionsThatNeverLogInAreCappedAndTimedOut) {
  ServerProcess server;
  server.write_file("game.conf", "login_timeout=2\nmax_prelogin_per_address=3\n");
  server.start_ok();
  TestClient alice;
  ASSERT_TRUE(alice.connect());
  ASSERT_EQ(alice.join("alice"), 1);

  std::deque<TestClient> lingering(3);
  for (TestClient& client : lingering) {
    ASSERT_TRUE(client.connect());
    client.send_raw("version\n");
    EXPECT_EQ(client.read_plain_line(), "1.13.16");
  }
  TestClient extra;
  ASSERT_TRUE(extra.connect());
  EXPECT_EQ(extra.read_message(), SERVER_FULL);
  EXPECT_TRUE(extra.wait_closed());

  const auto since = Clock::now();
  for (TestClient& client : lingering) {
    client.send_raw("playerquery\n");  // lines do not reset the login time
    EXPECT_TRUE(client.wait_closed(4s));
    EXPECT_NE(client.leftover.find(TIMED_OUT), std::string::npos);
  }
  EXPECT_LT(Clock::now() - since, 4s);

  TestClient bob;
  ASSERT_TRUE(bob.connect());
  ASSERT_EQ(bob.join("bob"), 2);
  EXPECT_EQ(alice.read_message(), "playerjoin 2 bob");
  EXPECT_EQ(server.stop(), 0);
}

// A name server that never answers: the lookup of a peer the hosts file does not know
// runs for five seconds, during which a game between two players goes on; the peer's
// line waits and is answered once it is admitted under its dotted address.
TEST(Limits, UnansweringNameServerStallsNeitherTheGameNorTheQueuedLine) {
  ASSERT_TRUE(isolate_network());
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string name_server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  ServerProcess server;
  server.write_file("game.conf", "verbose=9\n");
  ASSERT_EQ(server.start({"LINEBLOX_TEST_NAME_SERVERS=" + name_server}).status, 0);
  TestClient alice;
  TestClient bob;
  ASSERT_TRUE(alice.connect());
  ASSERT_EQ(alice.join("alice"), 1);
  ASSERT_TRUE(bob.connect());
  ASSERT_EQ(bob.join("bob"), 2);
  alice.send("startgame 1 1");
  alice.drain(200ms);
  bob.drain(200ms);

  TestClient stranger;
  ASSERT_TRUE(stranger.connect_from("127.0.0.77"));
  const auto connected = Clock::now();
  stranger.send_raw("version\n");
  pollfd p{silent, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 2000), 1) << "no query reached the name server";

  int round = 0;
  while (Clock::now() - connected < 4s) {
    const std::string update = "f 1 " + std::string(1, static_cast<char>('!' + round % 20)) + "3H";
    const auto sent = Clock::now();
    alice.send(update);
    EXPECT_EQ(bob.read_message(500ms), update) << "round " << round;
    EXPECT_LT(Clock::now() - sent, 100ms) << "round " << round;
    ++round;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(server.read_file("game.log").find("Incoming Telnet connection: 127.0.0.77"),
            std::string::npos)
      << "admitted before its lookup ended";
  EXPECT_EQ(stranger.read_plain_line(3s), "1.13.16");
  EXPECT_GE(Clock::now() - connected, 4500ms);
  EXPECT_TRUE(server.wait_for_log("Incoming Telnet connection: 127.0.0.77\n"));
  EXPECT_EQ(server.stop(), 0);
  ::close(silent);
}
