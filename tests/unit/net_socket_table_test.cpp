// The socket table over real descriptors: fair service per pass, gathered and queued
// output, the send cut and closing, with socketpair peers standing in for clients.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/log.h"
#include "net/socket_table.h"
#include "unit/fixture.h"

namespace {

const std::string FF = "\xff";

class SocketTableTest : public ServerStateTest {
 protected:
  // A registered server end and the peer end the test talks through.
  struct Pair {
    int server = -1;
    int peer = -1;
  };
  Pair make_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    owned_.push_back(server.sockets.add(fds[0], 0));
    peers_.push_back(fds[1]);
    return {fds[0], fds[1]};
  }
  // A fresh table, the sockets of the old one closed.
  void restart() {
    owned_.clear();
    fresh_server();
  }
  void TearDown() override {
    owned_.clear();
    for (int fd : peers_) ::close(fd);
    ServerStateTest::TearDown();
  }
  static void put(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the peer has received: waits up to `wait_ms` for the first bytes only.
  static std::string take(int fd, int wait_ms = 50) {
    std::string got;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? wait_ms : 0) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  std::vector<Socket> owned_;  // the server ends, each owned as a client would own it
  std::vector<int> peers_;
};

// One pass as the main loop runs it: readiness, then one line from each ready socket
// in table order; "fd:line" for each line served, "closed:fd" for an end of file.
std::vector<std::string> serve_one_pass(SocketTable& table) {
  std::vector<std::string> served;
  table.begin_pass();
  EXPECT_TRUE(table.wait_for_ready());
  std::string line;
  for (const int fd : table.ready_sockets()) {
    const Take took = table.take_line(fd, line);
    if (took == Take::Line) served.push_back(std::to_string(fd) + ":" + line);
    if (took == Take::Closed) served.push_back("closed:" + std::to_string(fd));
  }
  table.end_pass();
  return served;
}

std::string served(int fd, const std::string& line) { return std::to_string(fd) + ":" + line; }

// A burst of buffered lines waits for the next pass like everybody else's: each pass
// serves one line of every ready socket, newest first, each socket's lines in order.
TEST_F(SocketTableTest, EachPassServesOneLineOfEveryReadySocketNewestFirst) {
  const Pair older = make_pair();
  const Pair newer = make_pair();
  put(older.peer, "o1" + FF + "o2" + FF);
  put(newer.peer, "n1" + FF + "n2" + FF + "n3" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(newer.server, "n1"),
                                                         served(older.server, "o1")}));
  put(older.peer, "o3" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(newer.server, "n2"),
                                                         served(older.server, "o2")}));
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(newer.server, "n3"),
                                                         served(older.server, "o3")}));
}

// A flooding socket cannot hold an older one back: the older socket's single line is
// served in the first pass, whatever the flood has buffered.
TEST_F(SocketTableTest, FloodDelaysNoOtherSocketBeyondOnePass) {
  const Pair older = make_pair();
  const Pair flood = make_pair();
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "spam" + std::to_string(i) + FF;
  put(flood.peer, burst);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(flood.server, "spam0")}));
  put(older.peer, "hello" + FF);
  const std::vector<std::string> second = serve_one_pass(server.sockets);
  EXPECT_EQ(second, (std::vector<std::string>{served(flood.server, "spam1"),
                                              served(older.server, "hello")}));
}

// A socket holding a complete buffered line is ready without the kernel: the pass does
// not wait for it (a waiting pass would take the full second).
TEST_F(SocketTableTest, BufferedLineKeepsThePassFromWaiting) {
  const Pair pair = make_pair();
  put(pair.peer, "a" + FF + "b" + FF);
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(pair.server, "a")}));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(serve_one_pass(server.sockets), (std::vector<std::string>{served(pair.server, "b")}));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

TEST_F(SocketTableTest, EndOfFileReportsTheClosedDescriptor) {
  const Pair pair = make_pair();
  put(pair.peer, "partial");
  EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{});
  ::shutdown(pair.peer, SHUT_WR);
  EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{"closed:" + std::to_string(pair.server)});
}

// Output of a pass is gathered per socket and leaves in one write at its end, in the
// order it was produced.
TEST_F(SocketTableTest, OutputOfAPassLeavesInOneWriteAtItsEnd) {
  const Pair a = make_pair();
  const Pair b = make_pair();
  server.sockets.begin_pass();
  const std::uint64_t writes = server.sockets.write_calls();
  server.sockets.Tprintf(a.server, "one\xff");
  server.sockets.Tprintf(b.server, "other\xff");
  server.sockets.Tprintf(a.server, "two\xff");
  server.sockets.Tprintf(a.server, "three\xff");
  EXPECT_EQ(take(a.peer, 0), "");  // nothing leaves during the pass
  server.sockets.end_pass();
  EXPECT_EQ(server.sockets.write_calls() - writes, 2u);
  EXPECT_EQ(take(a.peer), "one" + FF + "two" + FF + "three" + FF);
  EXPECT_EQ(take(b.peer), "other" + FF);
}

// Output the socket cannot take stays queued and goes out when the peer makes room,
// without any new output to push it.
TEST_F(SocketTableTest, QueuedOutputIsWrittenWhenTheSocketBecomesWritable) {
  const Pair pair = make_pair();
  int size = 4096;
  ::setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  const std::string big(256 * 1024, 'q');
  server.sockets.begin_pass();
  server.sockets.send_text(pair.server, big);
  server.sockets.send_text(pair.server, "end");
  server.sockets.end_pass();
  ASSERT_GT(server.sockets.pending_output_size(pair.server), 0u);
  std::string got = take(pair.peer, 0);
  while (got.size() < big.size() + 3) {
    serve_one_pass(server.sockets);  // wakes for the room the peer made, writes one more piece
    const std::string more = take(pair.peer, 0);
    if (more.empty()) break;  // no progress: the queue was not retried
    got += more;
  }
  EXPECT_EQ(got, big + "end");
  EXPECT_EQ(server.sockets.pending_output_size(pair.server), 0u);
}

// A socket killed during a pass still gets everything queued for it (a refusal
// before the close), then closes at the end of the pass; later output is dropped.
TEST_F(SocketTableTest, SocketKilledDuringAPassGetsItsOutputThenCloses) {
  const Pair pair = make_pair();
  server.sockets.begin_pass();
  server.sockets.Tprintf(pair.server, "noconnecting refused\xff");
  server.sockets.kill(pair.server);
  EXPECT_FALSE(server.sockets.registered(pair.server));
  server.sockets.Tprintf(pair.server, "late\xff");
  char byte;
  EXPECT_EQ(::recv(pair.peer, &byte, 1, MSG_DONTWAIT), -1);  // still open, nothing yet
  server.sockets.end_pass();
  EXPECT_EQ(take(pair.peer), "noconnecting refused" + FF);
  EXPECT_EQ(::read(pair.peer, &byte, 1), 0);  // closed
}

TEST_F(SocketTableTest, OutputQueuesBehindPendingTextAndKeepsOrder) {
  const Pair pair = make_pair();
  int size = 4096;
  ::setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + ",";
  server.sockets.send_text(pair.server, big);
  ASSERT_GT(server.sockets.pending_output_size(pair.server), 0u);
  server.sockets.send_text(pair.server, "tail");
  // Texts sent while the queue drains in partial writes go out behind it, in order.
  std::string expected = big + "tail";
  std::string got;
  for (int pass = 0; server.sockets.pending_output_size(pair.server) > 0; ++pass) {
    // Appended, not "x" + std::to_string(n): g++ 12 at -O3 flags that with a false -Wrestrict.
    const std::string more = std::string(1, '<').append(std::to_string(pass)).append(">");
    server.sockets.send_text(pair.server, more);
    expected += more;
    got += take(pair.peer, 0);
    server.sockets.flush_output();
  }
  got += take(pair.peer);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(server.sockets.pending_output_size(pair.server), 0u);
  server.sockets.send_text(pair.server, "direct");  // nothing queued any more: written at once
  EXPECT_EQ(take(pair.peer), "direct");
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
    const Pair pair = make_pair();
    const Pair calm = make_pair();
    for (int i = 0; i < 200 && !server.sockets.pending_output_size(pair.server); ++i) {
      server.sockets.send_text(pair.server, block);
    }
    // Just below the cap: kept.
    while (server.sockets.pending_output_size(pair.server) + block.size() <= c.cap) server.sockets.send_text(pair.server, block);
    server.sockets.send_text(calm.server, "hello");
    EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{}) << c.setting;
    // Past it: cut off, and only this peer.
    for (int i = 0; i < 256; ++i) server.sockets.send_text(pair.server, block);
    EXPECT_LE(server.sockets.pending_output_size(pair.server), c.cap) << c.setting;
    EXPECT_EQ(serve_one_pass(server.sockets), std::vector<std::string>{"closed:" + std::to_string(pair.server)})
        << c.setting;
    EXPECT_EQ(take(calm.peer), "hello");
    restart();
  }
}

TEST_F(SocketTableTest, TprintfCutsLongMessagesKeepingTheTerminator) {
  const Pair pair = make_pair();
  server.sockets.Tprintf(pair.server, "%s\xff", std::string(2000, 'a').c_str());
  server.sockets.Tprintf(pair.server, "pline 0 %s", std::string(2000, 'b').c_str());
  server.sockets.Tprintf(pair.server, "ok\xff");
  const std::string got = take(pair.peer);
  EXPECT_EQ(got, std::string(1021, 'a') + FF + "pline 0 " + std::string(1014, 'b') + "ok" + FF);
}

TEST_F(SocketTableTest, TprintfLogsTextsOfFourBytesOrMore) {
  set_log_verbosity(10);
  const Pair pair = make_pair();
  server.sockets.Tprintf(pair.server, "abc");
  server.sockets.Tprintf(pair.server, "abcd\xff");
  const std::string log = read_file("game.log");
  EXPECT_EQ(log.find("Tprintf(" + std::to_string(pair.server) + "): abc\n"), std::string::npos);
  EXPECT_NE(log.find(" Tprintf(" + std::to_string(pair.server) + "): abcd\xff\n"),
            std::string::npos);
}

TEST_F(SocketTableTest, KillSocketFlushesEverySocketFirst) {
  const Pair stuck = make_pair();
  const Pair other = make_pair();
  int size = 4096;
  ::setsockopt(other.server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  server.sockets.send_text(other.server, std::string(1 << 20, 'y'));
  const std::size_t before = server.sockets.pending_output_size(other.server);
  ASSERT_GT(before, 0u);
  take(other.peer);  // room for more
  server.sockets.kill(stuck.server);
  EXPECT_LT(server.sockets.pending_output_size(other.server), before);
  EXPECT_FALSE(server.sockets.registered(stuck.server));
  char byte;
  EXPECT_EQ(::read(stuck.peer, &byte, 1), 0);  // closed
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
  const Pair stuck = make_pair();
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
    for (int i = 0; i < 4 && read_file("game.log").empty(); ++i) server.sockets.send_text(stuck.server, block);
    const std::size_t queued = server.sockets.pending_output_size(stuck.server);
    server.sockets.send_text(stuck.server, "small");
    const bool logged = read_file("game.log").find(" *** FAILED MALLOC") != std::string::npos;
    const bool still_queues = server.sockets.pending_output_size(stuck.server) == queued + 5;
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
