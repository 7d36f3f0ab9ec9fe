// The resolver: a lookup answered from the hosts file ends at once; one whose name
// server never answers ends with the dotted address when its time is up (a replaced
// millisecond clock, no sleeping), and the loop's wait is bounded by that time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/clock.h"
#include "net/resolver.h"
#include "unit/fixture.h"

namespace {

std::int64_t fake_ms = 0;
std::int64_t fake_millis() { return fake_ms; }

class ResolverTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    fake_ms = 1000000;
    set_millis_clock_for_tests(fake_millis);
  }
  void TearDown() override {
    set_millis_clock_for_tests(nullptr);
    if (silent_ >= 0) ::close(silent_);
    ServerStateTest::TearDown();
  }
  // A UDP name server on the loopback that reads and never answers; "address:port".
  std::string silent_name_server() {
    silent_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(silent_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent_, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  int silent_ = -1;
};

constexpr std::uint64_t PEER = 0x0a000007;  // 10.0.0.7

TEST_F(ResolverTest, UnansweredLookupEndsWithTheDottedAddressAfterFiveSeconds) {
  Resolver resolver(server.sockets);
  ASSERT_TRUE(resolver.open(silent_name_server().c_str()));
  resolver.start(Socket(server.sockets, 42), 31457, PEER);
  EXPECT_TRUE(resolver.take_finished().empty());
  EXPECT_EQ(resolver.pending_from(PEER), 1u);
  EXPECT_EQ(resolver.pending_from(PEER + 1), 0u);
  // The query did go out, to the name server the test chose.
  pollfd p{silent_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_GT(resolver.wait_bound_ms(), 0);
  EXPECT_LE(resolver.wait_bound_ms(), WAIT_MS);

  fake_ms += 4999;  // the limit is 5 s: a millisecond before it the lookup still runs
  resolver.process({});
  EXPECT_TRUE(resolver.take_finished().empty());
  EXPECT_LE(resolver.wait_bound_ms(), 1);
  fake_ms += 1;
  resolver.process({});
  const std::vector<FinishedLookup> finished = resolver.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].socket.fd(), 42);
  EXPECT_EQ(finished[0].port, 31457);
  EXPECT_EQ(finished[0].address, PEER);
  EXPECT_EQ(finished[0].host, "10.0.0.7");
  EXPECT_EQ(resolver.pending(), 0u);
  resolver.process({});
  EXPECT_TRUE(resolver.take_finished().empty());  // ended once
}

TEST_F(ResolverTest, HostsFileAnswerEndsTheLookupAtOnce) {
  Resolver resolver(server.sockets);
  ASSERT_TRUE(resolver.open(nullptr));
  resolver.start(Socket(server.sockets, 7), 1, 0x7f000001);
  const std::vector<FinishedLookup> finished = resolver.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].host, "localhost");
  EXPECT_EQ(resolver.pending(), 0u);
}

TEST_F(ResolverTest, WithoutCaresEveryLookupEndsAtOnceWithTheAddress) {
  Resolver resolver(server.sockets);  // never opened
  resolver.start(Socket(server.sockets, 7), 1, PEER);
  const std::vector<FinishedLookup> finished = resolver.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].host, "10.0.0.7");
}

}  // namespace
