// The socket table over real descriptors: fair service per pass, gathered and queued
// output, the send cut and closing, with socketpair peers standing in for clients.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "net/send.h"
#include "unit/fixture.h"

namespace {

const std::string FF = "\xff";

class SocketTableTest : public ServerStateTest {};

// One pass as the main loop runs it: readiness, then one line from each ready socket
// in table order; "fd:line" for each line served, "closed:fd" for an end of file. A
// test that knows nothing is on its way asks for no wait (the peers are in process).
std::vector<std::string> serve_one_pass(SocketTable& table, int max_wait_ms = WAIT_MS) {
  std::vector<std::string> served;
  table.begin_pass();
  EXPECT_TRUE(table.wait_for_ready(max_wait_ms));
  std::string line;
  for (const int fd : table.ready_sockets()) {
    const Take took = table.take_line(fd, line);
    if (took == Take::Line) served.push_back(std::to_string(fd) + ":" + line);
    if (took == Take::Closed) served.push_back("closed:" + std::to_string(fd));
  }
  table.end_pass();
  return served;
}

std::string served(const Peer& peer, const std::string& line) {
  return std::to_string(peer.server_fd()) + ":" + line;
}
std::string served_close(const Peer& peer) { return "closed:" + std::to_string(peer.server_fd()); }

// A burst of buffered lines waits for the next pass like everybody else's: each pass
// serves one line of every ready socket, newest first, each socket's lines in order.
TEST_F(SocketTableTest, EachPassServesOneLineOfEveryReadySocketNewestFirst) {
  Peer& older = connection();
  Peer& newer = connection();
  older.send("o1" + FF + "o2" + FF);
  newer.send("n1" + FF + "n2" + FF + "n3" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets),
            (std::vector<std::string>{served(newer, "n1"), served(older, "o1")}));
  older.send("o3" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets),
            (std::vector<std::string>{served(newer, "n2"), served(older, "o2")}));
  EXPECT_EQ(serve_one_pass(server.sockets),
            (std::vector<std::string>{served(newer, "n3"), served(older, "o3")}));
}

// A flooding socket cannot hold an older one back: the older socket's single line is
// served in the first pass, whatever the flood has buffered.
TEST_F(SocketTableTest, FloodDelaysNoOtherSocketBeyondOnePass) {
  Peer& older = connection();
  Peer& flood = connection();
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "spam" + std::to_string(i) + FF;
  flood.send(burst);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(flood, "spam0")}));
  older.send("hello" + FF);
  const std::vector<std::string> second = serve_one_pass(server.sockets);
  EXPECT_EQ(second, (std::vector<std::string>{served(flood, "spam1"), served(older, "hello")}));
}

// A socket holding a complete buffered line is ready without the kernel: the pass does
// not wait for it (a waiting pass would take the full second).
TEST_F(SocketTableTest, BufferedLineKeepsThePassFromWaiting) {
  Peer& pair = connection();
  pair.send("a" + FF + "b" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(pair, "a")}));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(pair, "b")}));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

TEST_F(SocketTableTest, EndOfFileReportsTheClosedDescriptor) {
  Peer& pair = connection();
  pair.send("partial");
  EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{});
  ::shutdown(pair.fd(), SHUT_WR);
  EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{served_close(pair)});
}

// Output of a pass is gathered per socket and leaves in one write at its end, in the
// order it was produced.
TEST_F(SocketTableTest, OutputOfAPassLeavesInOneWriteAtItsEnd) {
  Peer& a = connection();
  Peer& b = connection();
  server.sockets.begin_pass();
  const std::uint64_t writes = server.sockets.write_calls();
  Tprintf(a.socket(), "one\xff");
  Tprintf(b.socket(), "other\xff");
  Tprintf(a.socket(), "two\xff");
  Tprintf(a.socket(), "three\xff");
  EXPECT_EQ(a.bytes(), "");  // nothing leaves during the pass
  server.sockets.end_pass();
  EXPECT_EQ(server.sockets.write_calls() - writes, 2u);
  EXPECT_EQ(a.bytes(), "one" + FF + "two" + FF + "three" + FF);
  EXPECT_EQ(b.bytes(), "other" + FF);
}

std::int64_t follower_test_ms = 0;
std::int64_t follower_test_clock() { return follower_test_ms; }
struct FollowerTestClock {
  FollowerTestClock() { set_millis_clock_for_tests(follower_test_clock); }
  ~FollowerTestClock() { set_millis_clock_for_tests(nullptr); }
};

// A follower (a watcher) gets its output after everybody else's, whatever order it was
// produced in, and at most once per interval: what gathers meanwhile leaves in one write
// when the interval is over, and the wait for ready sockets ends in time for it. Both
// table entries write into the same peer (the follower's descriptor duplicates the
// player's), so the peer reads the writes in the order they were made.
TEST_F(SocketTableTest, FollowersAreWrittenAfterOthersAtMostOncePerInterval) {
  follower_test_ms = 5000;
  const FollowerTestClock clock;
  server.sockets.set_follower_interval_ms(FOLLOWER_WRITE_INTERVAL_MS);
  Peer& pair = connection();
  const Socket follower = server.sockets.add(::dup(pair.server_fd()), 0);
  ASSERT_TRUE(follower);
  server.sockets.write_after_others(follower.fd());
  const auto pass = [&](const std::string& to_follower, const std::string& to_player) {
    server.sockets.begin_pass();
    if (!to_follower.empty()) Tprintf(follower, "%s\xff", to_follower.c_str());
    if (!to_player.empty()) Tprintf(pair.socket(), "%s\xff", to_player.c_str());
    server.sockets.end_pass();
    return pair.bytes();
  };

  EXPECT_EQ(pass("w1", "p1"), "p1" + FF + "w1" + FF);  // first output: this very pass
  const std::uint64_t writes = server.sockets.write_calls();
  follower_test_ms += 10;
  EXPECT_EQ(pass("w2", "p2"), "p2" + FF);  // within the interval: held
  follower_test_ms += 20;
  EXPECT_EQ(pass("w3", "p3"), "p3" + FF);
  follower_test_ms += FOLLOWER_WRITE_INTERVAL_MS - 31;
  EXPECT_EQ(pass("", ""), "");  // one ms short
  // The wait for ready sockets lasts no longer than the held output may wait.
  server.sockets.begin_pass();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.sockets.wait_for_ready(WAIT_MS));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  follower_test_ms += 1;
  server.sockets.end_pass();
  EXPECT_EQ(pair.bytes(), "w2" + FF + "w3" + FF);  // both in one write
  EXPECT_EQ(server.sockets.write_calls() - writes, 3u);

  // After a quiet interval the next output goes at once again.
  follower_test_ms += FOLLOWER_WRITE_INTERVAL_MS;
  EXPECT_EQ(pass("w4", ""), "w4" + FF);

  // Output held when the follower ends outside a pass still goes before the end.
  follower_test_ms += 10;
  EXPECT_EQ(pass("w5", ""), "");
  server.sockets.kill(follower.fd());
  EXPECT_EQ(pair.bytes(), "w5" + FF);
}

// Followers due together leave a few per pass, in the order they became due; a pass
// that leaves some due does not wait for ready sockets, and an end writes them all.
TEST_F(SocketTableTest, FollowersDueTogetherLeaveAFewPerPass) {
  follower_test_ms = 5000;
  const FollowerTestClock clock;
  server.sockets.set_follower_interval_ms(FOLLOWER_WRITE_INTERVAL_MS);
  constexpr std::size_t COUNT = 2 * FOLLOWER_WRITES_PER_PASS + 1;
  std::vector<Peer*> peers;
  std::vector<Socket> followers;
  for (std::size_t i = 0; i < COUNT; ++i) {
    Peer& peer = connection();
    followers.push_back(server.sockets.add(::dup(peer.server_fd()), 0));
    ASSERT_TRUE(followers.back());
    server.sockets.write_after_others(followers.back().fd());
    peers.push_back(&peer);
  }
  const auto written = [&] {
    std::string marks;
    for (Peer* peer : peers) marks += peer->bytes().empty() ? '.' : 'w';
    return marks;
  };
  // Their first output goes at once, so each is due in the pass that gives it some.
  server.sockets.begin_pass();
  for (std::size_t i = 0; i < COUNT; ++i) Tprintf(followers[i], "f%zu\xff", i);
  server.sockets.end_pass();
  std::string expected(COUNT, '.');
  std::fill_n(expected.begin(), FOLLOWER_WRITES_PER_PASS, 'w');
  EXPECT_EQ(written(), expected);
  for (std::size_t done = FOLLOWER_WRITES_PER_PASS; done < COUNT; done += FOLLOWER_WRITES_PER_PASS) {
    server.sockets.begin_pass();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.sockets.wait_for_ready(WAIT_MS));  // nothing is ready: no wait
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    server.sockets.end_pass();
    expected.assign(COUNT, '.');
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(done),
                std::min(FOLLOWER_WRITES_PER_PASS, COUNT - done), 'w');
    EXPECT_EQ(written(), expected) << "after " << done;
  }

  // Held output of every follower goes before an end, however many there are.
  follower_test_ms += 10;
  server.sockets.begin_pass();
  for (std::size_t i = 0; i < COUNT; ++i) Tprintf(followers[i], "g%zu\xff", i);
  server.sockets.end_pass();
  EXPECT_EQ(written(), std::string(COUNT, '.'));  // within the interval: held
  server.sockets.flush_output();
  EXPECT_EQ(written(), std::string(COUNT, 'w'));
}

// Output the socket cannot take stays queued and goes out when the peer makes room,
// without any new output to push it: whether its input is watched or not (an answer
// on the web port is written on after its request is done with).
TEST_F(SocketTableTest, QueuedOutputIsWrittenWhenTheSocketBecomesWritable) {
  for (const bool input_watched : {true, false}) {
    SCOPED_TRACE(input_watched ? "input watched" : "input not watched");
    Peer& pair = connection();
    int size = 4096;
    ::setsockopt(pair.server_fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (!input_watched) server.sockets.watch_input(pair.server_fd(), false);
    const std::string big(256 * 1024, 'q');
    server.sockets.begin_pass();
    server.sockets.send_text(pair.server_fd(), big);
    server.sockets.send_text(pair.server_fd(), "end");
    server.sockets.end_pass();
    ASSERT_GT(server.sockets.pending_output_size(pair.server_fd()), 0u);
    std::string got = pair.bytes();
    while (got.size() < big.size() + 3) {
      serve_one_pass(server.sockets);  // wakes for the room the peer made, writes one more piece
      const std::string more = pair.bytes();
      if (more.empty()) break;  // no progress: the queue was not retried
      got += more;
    }
    EXPECT_EQ(got, big + "end");
    EXPECT_EQ(server.sockets.pending_output_size(pair.server_fd()), 0u);
  }
}

// Output queued for a peer that went away can never leave: it is dropped at the next
// pass instead of being held (and woken for) until the connection ends.
TEST_F(SocketTableTest, OutputForAPeerThatIsGoneIsDropped) {
  // As in the server, a write to a peer that is gone fails instead of raising SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Peer& pair = connection();
  int size = 4096;
  ::setsockopt(pair.server_fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  server.sockets.watch_input(pair.server_fd(), false);
  server.sockets.begin_pass();
  server.sockets.send_text(pair.server_fd(), std::string(256 * 1024, 'q'));
  server.sockets.end_pass();
  ASSERT_GT(server.sockets.pending_output_size(pair.server_fd()), 0u);
  ::shutdown(pair.fd(), SHUT_RDWR);
  EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{});
  EXPECT_EQ(server.sockets.pending_output_size(pair.server_fd()), 0u);
  // Nothing is left to wake for: a pass that waits no time finds nothing ready.
  server.sockets.begin_pass();
  EXPECT_TRUE(server.sockets.wait_for_ready(0));
  EXPECT_TRUE(server.sockets.ready_sockets().empty());
  server.sockets.end_pass();
  std::signal(SIGPIPE, previous);
}

// A socket killed during a pass still gets everything queued for it (a refusal
// before the close), then closes at the end of the pass; later output is dropped.
TEST_F(SocketTableTest, SocketKilledDuringAPassGetsItsOutputThenCloses) {
  Peer& pair = connection();
  server.sockets.begin_pass();
  Tprintf(pair.socket(), "noconnecting refused\xff");
  server.sockets.kill(pair.server_fd());
  EXPECT_FALSE(server.sockets.registered(pair.server_fd()));
  Tprintf(pair.socket(), "late\xff");
  char byte;
  EXPECT_EQ(::recv(pair.fd(), &byte, 1, MSG_DONTWAIT), -1);  // still open, nothing yet
  server.sockets.end_pass();
  EXPECT_EQ(pair.bytes(), "noconnecting refused" + FF);
  EXPECT_EQ(::read(pair.fd(), &byte, 1), 0);  // closed
}

TEST_F(SocketTableTest, OutputQueuesBehindPendingTextAndKeepsOrder) {
  Peer& pair = connection();
  int size = 4096;
  ::setsockopt(pair.server_fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + ",";
  server.sockets.send_text(pair.server_fd(), big);
  ASSERT_GT(server.sockets.pending_output_size(pair.server_fd()), 0u);
  server.sockets.send_text(pair.server_fd(), "tail");
  // Texts sent while the queue drains in partial writes go out behind it, in order.
  std::string expected = big + "tail";
  std::string got;
  for (int pass = 0; server.sockets.pending_output_size(pair.server_fd()) > 0; ++pass) {
    // Appended, not "x" + std::to_string(n): g++ 12 at -O3 flags that with a false -Wrestrict.
    const std::string more = std::string(1, '<').append(std::to_string(pass)).append(">");
    server.sockets.send_text(pair.server_fd(), more);
    expected += more;
    got += pair.bytes();
    server.sockets.flush_output();
  }
  got += pair.bytes();
  EXPECT_EQ(got, expected);
  EXPECT_EQ(server.sockets.pending_output_size(pair.server_fd()), 0u);
  server.sockets.send_text(pair.server_fd(), "direct");  // nothing queued any more: written at once
  EXPECT_EQ(pair.bytes(), "direct");
}

// The cap is the game.conf setting (1 MiB by default), never below 64 KiB; a peer
// that reaches it is cut off, one that stays below it is not.
TEST_F(SocketTableTest, PeerThatStopsReadingIsCutOffAtTheConfiguredCap) {
  struct Case {
    std::int32_t setting;
    std::size_t cap;
  };
  const Case cases[] = {{DEFAULT_MAX_PENDING_OUTPUT, std::size_t{1} << 20},
                        {3 << 20, std::size_t{3} << 20},
                        {1000, std::size_t{64} << 10},
                        {0, std::size_t{64} << 10}};
  const std::string block(16 * 1024, 'z');
  for (const Case& c : cases) {
    server.settings.max_pending_output = c.setting;
    apply_settings(server);
    ASSERT_EQ(server.sockets.pending_output_max(), c.cap) << c.setting;
    Peer& pair = connection();
    Peer& calm = connection();
    for (int i = 0; i < 200 && !server.sockets.pending_output_size(pair.server_fd()); ++i) {
      server.sockets.send_text(pair.server_fd(), block);
    }
    // Just below the cap: kept. Bounded, so a peer cut off too early fails the case
    // instead of sending forever.
    const auto below_cap = [&] {
      return server.sockets.pending_output_size(pair.server_fd()) + block.size() <= c.cap;
    };
    for (std::size_t i = 0; i <= c.cap / block.size() && below_cap(); ++i) {
      server.sockets.send_text(pair.server_fd(), block);
    }
    server.sockets.send_text(calm.server_fd(), "hello");
    EXPECT_EQ(serve_one_pass(server.sockets, 0), std::vector<std::string>{}) << c.setting;
    // Past it: cut off, and only this peer.
    for (int i = 0; i < 256; ++i) server.sockets.send_text(pair.server_fd(), block);
    EXPECT_LE(server.sockets.pending_output_size(pair.server_fd()), c.cap) << c.setting;
    EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{served_close(pair)})
        << c.setting;
    EXPECT_EQ(calm.bytes(), "hello");
    fresh_server();
  }
}

TEST_F(SocketTableTest, TprintfCutsLongMessagesKeepingTheTerminator) {
  Peer& pair = connection();
  Tprintf(pair.socket(), "%s\xff", std::string(2000, 'a').c_str());
  Tprintf(pair.socket(), "pline 0 %s", std::string(2000, 'b').c_str());
  Tprintf(pair.socket(), "ok\xff");
  const std::string got = pair.bytes();
  EXPECT_EQ(got, std::string(1021, 'a') + FF + "pline 0 " + std::string(1014, 'b') + "ok" + FF);
}

TEST_F(SocketTableTest, TprintfLogsTextsOfFourBytesOrMore) {
  set_log_verbosity(10);
  Peer& pair = connection();
  Tprintf(pair.socket(), "abc");
  Tprintf(pair.socket(), "abcd\xff");
  const std::string log = read_file("game.log");
  const std::string fd = std::to_string(pair.server_fd());
  EXPECT_EQ(log.find("Tprintf(" + fd + "): abc\n"), std::string::npos);
  EXPECT_NE(log.find(" Tprintf(" + fd + "): abcd\xff\n"), std::string::npos);
}

TEST_F(SocketTableTest, KillSocketFlushesEverySocketFirst) {
  Peer& stuck = connection();
  Peer& other = connection();
  int size = 4096;
  ::setsockopt(other.server_fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  server.sockets.send_text(other.server_fd(), std::string(1 << 20, 'y'));
  const std::size_t before = server.sockets.pending_output_size(other.server_fd());
  ASSERT_GT(before, 0u);
  other.bytes();  // room for more
  server.sockets.kill(stuck.server_fd());
  EXPECT_LT(server.sockets.pending_output_size(other.server_fd()), before);
  EXPECT_FALSE(server.sockets.registered(stuck.server_fd()));
  char byte;
  EXPECT_EQ(::read(stuck.fd(), &byte, 1), 0);  // closed
}

#if !defined(__SANITIZE_ADDRESS__)
// The process's current address space in bytes (VmSize), 0 when unknown.
rlim_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmSize:") {
      rlim_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

// Output for a peer that never reads has no limit, so memory can run out while it is
// queued: the server logs it and goes on. Run in a child whose address space is capped.
TEST_F(SocketTableTest, OutputThatCannotBeStoredIsDroppedAndLogged) {
  set_log_verbosity(4);
  Peer& stuck = connection();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The text is made before the cap; queueing what the peer does not take of it
    // then needs more memory than is left.
    const std::string block(6u << 20, 'x');
    rlimit cap{};
    ::getrlimit(RLIMIT_AS, &cap);
    cap.rlim_cur = address_space_in_use() + (2u << 20);
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
    for (int i = 0; i < 4 && read_file("game.log").empty(); ++i) {
      server.sockets.send_text(stuck.server_fd(), block);
    }
    const std::size_t queued = server.sockets.pending_output_size(stuck.server_fd());
    server.sockets.send_text(stuck.server_fd(), "small");
    const bool logged = read_file("game.log").find(" *** FAILED MALLOC") != std::string::npos;
    const bool still_queues = server.sockets.pending_output_size(stuck.server_fd()) == queued + 5;
    ::_exit(logged && still_queues ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the process died";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Sends to and kills of descriptors the table does not hold touch nothing: no write
// is made and a descriptor opened outside the table stays open.
TEST_F(SocketTableTest, UnregisteredDescriptorsAreLeftAlone) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::uint64_t writes = server.sockets.write_calls();
  server.sockets.send_text(-1, "x");
  server.sockets.send_text(fds[0], "x");
  server.sockets.kill(fds[0]);
  EXPECT_EQ(server.sockets.write_calls(), writes);
  char byte;
  EXPECT_EQ(::recv(fds[1], &byte, 1, MSG_DONTWAIT), -1);  // nothing sent, not closed
  EXPECT_EQ(errno, EAGAIN);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
