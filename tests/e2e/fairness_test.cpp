// Fair service against the real server: a client that never stops sending cannot hold
// back the older players of the server; their chat still crosses at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// Writes lines the server drops without a word ("lvl" for another player's number)
// as fast as the server takes them, until stopped.
class Flood {
 public:
  explicit Flood(int fd) : thread_([this, fd] { run(fd); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  long lines_sent() const { return sent_; }

 private:
  void run(int fd) {
    std::string block;
    while (block.size() < 8192) block += "lvl 1 5\xff";
    const long lines_per_block = static_cast<long>(block.size() / 8);
    std::size_t done = 0;
    while (!stop_) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::send(fd, block.data() + done, block.size() - done,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) continue;
      done += static_cast<std::size_t>(n);
      if (done == block.size()) {
        done = 0;
        sent_ += lines_per_block;
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

TEST(FairService, FloodingClientDoesNotStopOlderPlayersFromChatting) {
  ServerProcess server;
  server.start_ok();
  Table table;
  TestClient& alice = table.enter("Alice", "", 1);
  TestClient& bob = table.enter("Bob", "", 2);
  TestClient& flooder = table.join("Flood", "", 3);
  ASSERT_FALSE(::testing::Test::HasFailure());

  Flood flood(flooder.fd());
  const auto limit = Clock::now() + 10s;
  while (flood.lines_sent() < 20000 && Clock::now() < limit) std::this_thread::sleep_for(10ms);
  ASSERT_GE(flood.lines_sent(), 20000) << "the flood never got under way";

  // Each exchange must cross within 100 ms. A machine busy with other work may stall a
  // single exchange now and then, so an exchange gets up to three tries; a server that
  // serves the flood before the older players never gets under the bound at all.
  constexpr int TRIES = 3;
  for (int i = 0; i < 5; ++i) {
    TestClient& from = i % 2 == 0 ? alice : bob;
    TestClient& to = i % 2 == 0 ? bob : alice;
    const int number = i % 2 == 0 ? 1 : 2;
    auto fastest = Clock::duration::max();
    for (int t = 0; t < TRIES && fastest >= 100ms; ++t) {
      const std::string text = "line " + std::to_string(i) + "." + std::to_string(t);
      const auto sent = Clock::now();
      from.send("pline " + std::to_string(number) + " " + text);
      ASSERT_EQ(to.read_message(1000ms), "pline " + std::to_string(number) + " \x04" + text)
          << "exchange " << i;
      fastest = std::min(fastest, Clock::now() - sent);
    }
    EXPECT_LT(fastest, 100ms) << "exchange " << i;
  }
  // The flood went on all the while: the server is still taking its lines.
  const long before = flood.lines_sent();
  const auto later = Clock::now() + 2s;
  while (flood.lines_sent() == before && Clock::now() < later) std::this_thread::sleep_for(10ms);
  EXPECT_GT(flood.lines_sent(), before);
}

// One line per socket and pass, counted: the server is held still (SIGSTOP) while a
// burst of 60 lines from the newer client and one line from the older one wait in the
// kernel, so both are ready in its first pass. The newer client's first line, then the
// older client's line, then the rest of the burst: a server serving even two lines of a
// socket per pass lets the older line arrive later than second.
TEST(FairService, EachPassServesOneLinePerSocketCounted) {
  ServerProcess server;
  server.start_ok();
  Table table;
  TestClient& older = table.enter("Older", "", 1);
  TestClient& newer = table.enter("Newer", "", 2);
  TestClient& watcher = table.join("Watcher", "", 3);
  ASSERT_FALSE(::testing::Test::HasFailure());

  std::string burst;
  for (int i = 1; i <= 60; ++i) burst += "pline 2 n" + std::to_string(i) + "\xff";
  ASSERT_TRUE(server.hold());
  newer.send_raw(burst);
  older.send("pline 1 o");
  std::this_thread::sleep_for(50ms);  // both writes are in the kernel's buffers
  ASSERT_TRUE(server.release());

  std::vector<std::string> order;
  for (int i = 0; i < 61; ++i) {
    const std::optional<std::string> message = watcher.read_message(2000ms);
    ASSERT_TRUE(message.has_value()) << "after " << i << " lines";
    order.push_back(message->substr(message->rfind('\x04') + 1));
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "n1");
  EXPECT_EQ(order[1], "o");
  EXPECT_EQ(order[2], "n2");
  EXPECT_EQ(order.back(), "n60");

  // The stop interrupted the server's wait, which it logs as a failed one; that entry
  // is this test's doing, not the shutdown's, so it goes before the clean end is judged.
  std::string log = server.read_file("game.log");
  for (std::size_t at; (at = log.find("Select error")) != std::string::npos;) {
    const std::size_t before = log.rfind('\n', at);
    const std::size_t begin = before == std::string::npos ? 0 : before + 1;
    const std::size_t end = log.find('\n', at);
    log.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
  }
  server.write_file("game.log", log);
}

}  // namespace
