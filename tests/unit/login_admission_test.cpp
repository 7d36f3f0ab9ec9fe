// Admission: the channel choice over priorities and fill levels, the default channel
// names, and admit_connection over a real loopback listener (placement, a new default
// channel while maxchannels allows, the refusal when it does not).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "login/admission.h"
#include "login/web_admission.h"
#include "net/listener.h"
#include "unit/fixture.h"

namespace {

class AdmissionTest : public ServerStateTest {
 protected:
  // A channel with `players` players (in STATE_CHANNEL) and `waiting` STATE_INIT clients.
  Channel& channel(const std::string& name, int priority, int maxplayers, int players,
                   int waiting = 0) {
    Channel& ch = server.world.create_channel(name);
    ch.priority = priority;
    ch.maxplayers = maxplayers;
    for (int i = 1; i <= players; ++i) member(ch, name + std::to_string(i), i);
    for (int i = 0; i < waiting; ++i) member(ch, "???", 0, {.state = STATE_INIT});
    return ch;
  }
};

TEST_F(AdmissionTest, ChoosesTheFirstChannelOfHighestPriorityWithRoom) {
  struct Shape {
    int priority, maxplayers, players, waiting;
  };
  struct Case {
    const char* what;
    std::vector<Shape> channels;
    std::optional<int> chosen;  // index into channels
  };
  const Case cases[] = {
      {"no channel", {}, std::nullopt},
      {"full", {{50, 6, 6, 0}}, std::nullopt},
      {"highest wins", {{60, 6, 0, 0}, {60, 6, 0, 0}, {70, 6, 0, 0}}, 2},
      {"first of equals", {{60, 6, 0, 0}, {60, 6, 0, 0}, {70, 6, 6, 0}}, 0},
      {"priority 0 never", {{0, 6, 0, 0}}, std::nullopt},
      {"priority 0 skipped", {{0, 6, 0, 0}, {10, 6, 5, 0}}, 1},
      {"negative priority", {{-5, 6, 0, 0}, {0, 6, 0, 0}, {-3, 6, 0, 0}}, 2},
      {"waiting clients take no place", {{50, 6, 5, 4}}, 0},
      {"no places at all", {{50, 0, 0, 0}, {50, -1, 0, 0}}, std::nullopt},
      {"full higher one skipped", {{70, 6, 0, 0}, {80, 2, 2, 0}, {75, 6, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    fresh_server();
    std::vector<Channel*> made;
    int n = 0;
    for (const Shape& s : c.channels) {
      // Appended, not "x" + std::to_string(n): g++ 12 at -O3 flags that with a false -Wrestrict.
      made.push_back(&channel(std::string(1, 'c').append(std::to_string(++n)), s.priority,
                              s.maxplayers, s.players, s.waiting));
    }
    Channel* expected = c.chosen ? made[*c.chosen] : nullptr;
    EXPECT_EQ(choose_channel(server), expected) << c.what;
  }
}

TEST_F(AdmissionTest, DefaultChannelNamesSkipNumberOneAndTakenNamesInAnyCase) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "lineblox"},
      {{"LINEBLOX"}, "lineblox2"},
      {{"lineblox", "lineblox3"}, "lineblox2"},
      {{"lineblox", "lineblox2", "LineBlox3"}, "lineblox4"},
      {{"lineblox2"}, "lineblox"},
  };
  for (const Case& c : cases) {
    fresh_server();
    for (const std::string& name : c.existing) server.world.create_channel(name);
    EXPECT_EQ(free_default_channel_name(server), c.expected);
  }
}

class AdmitOverLoopbackTest : public AdmissionTest {
 protected:
  void SetUp() override {
    AdmissionTest::SetUp();
    auto listener = std::make_unique<Client>();
    int port = 0;
    ASSERT_EQ(open_listener(server.sockets, port, "127.0.0.1", listener->socket), 0);
    listener->port = port;
    listener_ = &server.world.link_listener(std::move(listener));  // as start-up does
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    AdmissionTest::TearDown();
  }
  // Connects a peer (the backlog completes the handshake) and admits it.
  int connect_and_admit() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listener_->port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    clients_.push_back(fd);
    admit_connection(server, *listener_);
    return fd;
  }
  // Reads until end of file (bounded by the server closing at once).
  static std::string read_to_close(int fd) {
    std::string got;
    char buffer[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 1000) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got + "<still open>";
  }

  Client* listener_ = nullptr;  // the world's
  std::vector<int> clients_;
};

TEST_F(AdmitOverLoopbackTest, PlacesIntoANewDefaultChannelUntilMaxchannelsIsReached) {
  server.settings.maxchannels = 2;
  channel("lineblox", 50, 6, 6);

  connect_and_admit();
  ASSERT_EQ(server.world.count_channels(), 2);
  const Channel& second = *server.world.channel_at(2);
  EXPECT_EQ(second.name, "lineblox2");
  ASSERT_EQ(count_members(second), 1);
  const Client& placed = *second.members().front();
  EXPECT_EQ(placed.state(), STATE_INIT);
  EXPECT_EQ(placed.nick, "???");
  EXPECT_EQ(placed.port, listener_->port);
  EXPECT_EQ(placed.address, 0x7f000001u);
  EXPECT_FALSE(placed.host.empty());
  EXPECT_LE(placed.host.size(), HOST_MAX);
  EXPECT_EQ(placed.idle_left, server.settings.timeout_outgame);
  EXPECT_EQ(placed.login_left, DEFAULT_LOGIN_TIMEOUT);
  EXPECT_EQ(placed.level, 1);
  EXPECT_EQ(client_of(server.sockets, placed.socket.fd()), &placed);

  // A second waiting client goes to the same channel: it holds no place yet.
  connect_and_admit();
  EXPECT_EQ(server.world.count_channels(), 2);
  EXPECT_EQ(count_members(second), 2);

  // Once the new channel is full too, maxchannels refuses the next one.
  for (const auto& member : server.world.channel_at(2)->members()) {
    set_client_state(*member, STATE_CHANNEL);
  }
  server.world.channel_at(2)->maxplayers = 2;
  const int refused = connect_and_admit();
  EXPECT_EQ(read_to_close(refused), "noconnecting Server is Full!\xff");
  EXPECT_EQ(server.world.count_channels(), 2);
  EXPECT_EQ(count_members(*server.world.channel_at(2)), 2);
  EXPECT_EQ(log_lines().back(), "Server FULL - Denying\n");
}

// At most max_prelogin_per_address connections of one address wait to log in; the
// next is refused at once, and one that logged in frees its place. 0: no limit.
TEST_F(AdmitOverLoopbackTest, ConnectionsNotLoggedInAreCappedPerAddress) {
  server.settings.max_prelogin_per_address = 2;
  connect_and_admit();
  connect_and_admit();
  ASSERT_EQ(count_members(*server.world.channel_at(1)), 2);
  const int refused = connect_and_admit();
  EXPECT_EQ(read_to_close(refused), "noconnecting Server is Full!\xff");
  EXPECT_EQ(count_members(*server.world.channel_at(1)), 2);
  const std::vector<std::string> logged = log_lines();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "127.0.0.1: Too many connections not logged in - Denying (1 refused)\n");

  set_client_state(*server.world.channel_at(1)->members().front(), STATE_CHANNEL);
  connect_and_admit();
  EXPECT_EQ(count_members(*server.world.channel_at(1)), 3);

  server.settings.max_prelogin_per_address = 0;
  for (int i = 0; i < 5; ++i) connect_and_admit();
  EXPECT_EQ(count_members(*server.world.channel_at(1)), 8);
}

// Accepted sockets carry TCP_NODELAY (relayed moves must not wait for acknowledgements)
// and a send buffer sized for small messages.
TEST_F(AdmitOverLoopbackTest, AcceptedSocketsHaveNoDelayAndASmallSendBuffer) {
  connect_and_admit();
  ASSERT_EQ(server.world.count_channels(), 1);
  const int fd = server.world.channel_at(1)->members().front()->socket.fd();
  int on = 0;
  socklen_t length = sizeof on;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
  EXPECT_NE(on, 0);
  // A bounded send buffer (the kernel reports twice what was asked).
  int size = 0;
  length = sizeof size;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
  EXPECT_EQ(size, 2 * PEER_SEND_BUFFER);
}

// A listener whose first `would_block` accepts fail with EAGAIN and whose next one
// hands out a socketpair end.
struct FakeAccepts {
  static inline int would_block = 0;
  static inline int calls = 0;
  static inline int spare_peer = -1;
  static int accept(int, sockaddr* address, socklen_t* length) {
    if (++calls <= would_block) {
      errno = EAGAIN;
      return -1;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    spare_peer = fds[1];
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(address, &peer, std::min<std::size_t>(*length, sizeof peer));
    *length = sizeof peer;
    return fds[0];
  }
};

// A connection reported but gone by the time it is accepted costs at most three
// accepts at either door; one that turns up within them is taken (the game port's
// into a channel, the web port's into its HTTP phase).
TEST_F(AdmissionTest, WouldBlockAcceptsAreRetriedAtMostThreeTimes) {
  struct Case {
    bool web;
    int would_block;
    int calls;
    bool taken;
  };
  const Case cases[] = {
      {false, 0, 1, true}, {false, 2, 3, true}, {false, 3, 3, false}, {false, 10, 3, false},
      {true, 0, 1, true},  {true, 2, 3, true},  {true, 3, 3, false},  {true, 10, 3, false},
  };
  Client listener;
  listener.socket = Socket(server.sockets, 1000);  // never used by the fake
  set_accept_for_tests(FakeAccepts::accept);
  std::vector<int> peers;  // closed once no server is left to write to them
  for (const Case& c : cases) {
    fresh_server();
    FakeAccepts::would_block = c.would_block;
    FakeAccepts::calls = 0;
    FakeAccepts::spare_peer = -1;
    if (c.web) {
      admit_web_connection(server, listener);
    } else {
      admit_connection(server, listener);
    }
    const std::string what = (c.web ? "web, " : "game, ") + std::to_string(c.would_block);
    EXPECT_EQ(FakeAccepts::calls, c.calls) << what;
    const std::size_t taken = c.web ? server.web.connections.size()
                                    : static_cast<std::size_t>(server.world.count_channels());
    EXPECT_EQ(taken, c.taken ? 1u : 0u) << what;
    if (c.would_block == 3 && !c.web) {
      const std::vector<std::string> logged = log_lines();
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back().rfind("Failed TELNET incoming connection from ", 0), 0u);
    }
    if (FakeAccepts::spare_peer >= 0) peers.push_back(FakeAccepts::spare_peer);
  }
  set_accept_for_tests(nullptr);
  fresh_server();
  for (const int fd : peers) ::close(fd);
}

}  // namespace
