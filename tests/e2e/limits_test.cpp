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

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <optional>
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

// `count` winlist requests, then the login and team statement of player `number`, all
// sent at once by a peer that does not read. Every line ends in "\n": a 0xFF anywhere
// in the buffered input would end the line there, taking the requests with it.
std::string deaf_requests(std::size_t count, const std::string& nick, int number) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += "getwinlist\n";
  bytes += encode_login("brikkastart " + nick + " 1.13") + "\n";
  bytes += "team " + std::to_string(number) + " \n";
  return bytes;
}

// Up to `count` bytes from the socket, fewer when it ends or the limit passes.
std::string receive_bytes(int fd, std::size_t count, Millis limit) {
  const auto deadline = Clock::now() + limit;
  std::string got;
  std::string buffer(64 << 10, '\0');
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), count - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return got;
}

// Everything the socket receives up to its end of file; nothing when no end comes
// within the limit.
std::optional<std::string> receive_to_end(int fd, Millis limit) {
  const auto deadline = Clock::now() + limit;
  std::string got;
  std::string buffer(64 << 10, '\0');
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0) return got;
    if (n < 0) return std::nullopt;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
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

// A peer asking for answers it never reads is cut off once about the 1 MiB cap waits
// for it, and two players chatting meanwhile are not held up. The cut is bracketed by
// bytes, not inferred from the log: a deaf peer whose answers stay just under the cap
// loses nothing, whatever the kernel took of them; one whose answers pass the cap plus
// all the kernel can hold is cut off, and what reached it is an unbroken prefix of its
// answers no larger than the kernel's share. Each deaf peer logs in behind its requests,
// so the others seeing it join says every request before its login was handled.
TEST(Limits, PeerThatStopsReadingIsCutOffAtTheCapWhileOthersPlay) {
  // max_pending_output's default, and a bound on what the kernel takes of a deaf peer's
  // output: the server's 64 KiB send buffer (doubled by the kernel) and a default
  // receive buffer at the peer (some 150 KiB here).
  constexpr std::size_t OUTPUT_CAP = std::size_t{1} << 20;
  constexpr std::size_t KERNEL_SHARE_MAX = 384u << 10;
  const std::string STALLED = ": peer stopped reading - Closing\n";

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

  // One answer's bytes, as a reading client sees them.
  TestClient probe;
  ASSERT_TRUE(probe.connect());
  probe.send_raw("getwinlist\n");
  std::string answer;
  for (auto line = probe.read_plain_line(); line; line = probe.read_plain_line()) {
    answer += *line + '\n';
    if (*line == "+OK") break;
  }
  ASSERT_GT(answer.size(), 4000u);
  ASSERT_EQ(answer.find(FF), std::string::npos);
  probe.close();
  const auto answers = [&answer](std::size_t count) {
    std::string all;
    all.reserve(count * answer.size());
    for (std::size_t i = 0; i < count; ++i) all += answer;
    return all;
  };

  // Just under the cap, with room for what the login sends: a slow peer loses nothing.
  const std::size_t under = OUTPUT_CAP / answer.size() - 3;
  TestClient slow;
  ASSERT_TRUE(slow.connect());
  slow.send_raw(deaf_requests(under, "slow", 3));
  ASSERT_TRUE(alice.read_until("playerjoin 3 slow", 10s)) << server.read_file("game.log");
  EXPECT_EQ(server.read_file("game.log").find(STALLED), std::string::npos);
  const std::string kept = receive_bytes(slow.fd(), under * answer.size(), 5s);
  EXPECT_EQ(kept.size(), under * answer.size());
  EXPECT_TRUE(kept == answers(under)) << "the answers kept for a slow peer differ";
  EXPECT_TRUE(slow.read_until(greeting("slow"))) << "the login after them is lost";
  slow.close();
  EXPECT_TRUE(alice.read_until("playerleave 3"));

  // Past the cap and all the kernel can hold: cut off, while the others play.
  const std::size_t over = (OUTPUT_CAP + KERNEL_SHARE_MAX) / answer.size() + 2;
  TestClient deaf;
  ASSERT_TRUE(deaf.connect());
  deaf.send_raw(deaf_requests(over, "deaf", 3));
  // A server that waited on the deaf peer would never answer; the bound is loose so a
  // busy machine cannot fail it.
  for (int i = 0; i < 5; ++i) {
    alice.send("pline 1 round " + std::to_string(i));
    EXPECT_TRUE(bob.read_until("pline 1 \x04round " + std::to_string(i), 1s)) << "round " << i;
  }
  // It logs in after the cut, unheard, and its end of file follows.
  const auto seen = alice.read_until("playerleave 3", 10s);
  ASSERT_TRUE(seen) << "never cut off";
  EXPECT_NE(std::find(seen->begin(), seen->end(), "playerjoin 3 deaf"), seen->end());
  EXPECT_EQ(count_of(server.read_file("game.log"), STALLED), 1u);
  const std::optional<std::string> reached = receive_to_end(deaf.fd(), 5s);
  ASSERT_TRUE(reached) << "no end of file after the cut";
  EXPECT_GT(reached->size(), 0u);
  EXPECT_LE(reached->size(), KERNEL_SHARE_MAX);
  EXPECT_TRUE(*reached == answers(over).substr(0, reached->size()))
      << "what reached the cut-off peer is not a prefix of its answers";

  alice.send("pline 1 after");
  EXPECT_TRUE(bob.read_until("pline 1 \x04" "after"));
  EXPECT_EQ(server.stop(), 0);
}

// login_timeout and max_prelogin_per_address from game.conf: three connections that
// never log in are kept (one of them sent its login line but never its team statement,
// and holds a place), the fourth is refused, the three are closed when their time is up,
// and the player who logged in counts for neither.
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
  ASSERT_EQ(lingering.back().login("teamless"), 2);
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
  ASSERT_EQ(bob.join("bob"), 2) << "the place of the one without a team is free again";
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
