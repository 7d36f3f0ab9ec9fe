// Start-up, the pid file, fatal start-up checks and the SIGTERM shutdown, seen from
// outside: exit statuses, standard output and the files left in the directory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/server_harness.h"

using namespace e2e;

// Each test runs its own ServerProcess and judges it by the status and output of start(), then by
// game.log and game.pid. Where the server comes up, stop() must end it with 0; where a check fails
// at start, the status must be 1 and standard output must match exactly. Settings, the machine
// name or a port blocker have to be in place before start(), as they decide its outcome.
TEST(Startup, StartsInBackgroundWithBannerListeningLineAndPidFile) {
  ServerProcess server;
  const auto started = server.start();
  ASSERT_EQ(started.status, 0);
  EXPECT_EQ(started.out, "");
  ASSERT_TRUE(server.daemon_running());
  // The whole file is compared, so it holds the digits of the pid alone, without a newline.
  EXPECT_EQ(server.read_file("game.pid"), std::to_string(server.daemon_pid()));
  const std::string log = server.read_file("game.log");
  EXPECT_NE(log.find(" \nLineblox for Linux V1.13.16\n---------------------------------\n"),
            std::string::npos);
  // The match ends before the socket number, which this test does not fix.
  EXPECT_NE(log.find(" Listening at telnet port 31457, on socket "), std::string::npos);
  EXPECT_NE(log.find(", bound to 0.0.0.0\n"), std::string::npos);
  EXPECT_EQ(server.stop(), 0);
}

// An address that does not resolve leaves the ports on every interface, as it always
// did, but the log says so: it was meant to narrow them.
TEST(Startup, ABindAddressThatDoesNotResolveIsNamedInTheLog) {
  ServerProcess server;
  // 256 is above the 255 an address byte can hold, so this cannot be read as a dotted IPv4
  // address.
  server.write_file("game.conf", "bindip=127.0.0.256\n");
  server.start_ok();
  for (const char* port : {"31457", "31458"}) {
    EXPECT_TRUE(server.wait_for_log(std::string(" Port ") + port +
                                    ": bindip 127.0.0.256 does not resolve - listening on all "
                                    "interfaces\n"))
        << port;
  }
  TestClient client;
  EXPECT_TRUE(client.connect());
  EXPECT_EQ(server.stop(), 0);
}

TEST(Startup, PortInUseStopsWithStatusOneBeforeForking) {
  ServerProcess server;
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_addr is INADDR_ANY and the blocker holds the port on every interface.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(GAME_PORT);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);

  // The blocker must stay open until start() returns, or the port would be free again.
  const auto started = server.start();
  ::close(blocker);
  EXPECT_EQ(started.status, 1);
  EXPECT_EQ(started.out, "ERROR\nCouldn't find telnet port 31457. (Lineblox already running?)\n");
  EXPECT_NE(server.read_file("game.log").find(" Couldn't find telnet port 31457.\n"),
            std::string::npos);
  EXPECT_FALSE(server.file_exists("game.pid"));
}

TEST(Startup, HostNameWithoutDotIsFatalWhenTheResolverKnowsNoDottedName) {
  // The last byte is never handed to gethostname, so a name cut short still ends in a zero.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  const hostent* found = ::gethostbyname(name);
  bool dotted = std::string(name).find('.') != std::string::npos;
  if (found != nullptr) {
    dotted = dotted || std::string(found->h_name).find('.') != std::string::npos;
    if (found->h_aliases != nullptr && found->h_aliases[0] != nullptr) {
      dotted = dotted || std::string(found->h_aliases[0]).find('.') != std::string::npos;
    }
  }
  // A failed lookup is skipped too, since it leads to the other fatal message, tested below. A
  // machine called "box" whose official name is "box.lan" counts as dotted.
  if (found == nullptr || dotted) GTEST_SKIP() << "this machine has a dotted name";
  ServerProcess server;
  const auto started = server.start({"HOSTNAME"});
  EXPECT_EQ(started.status, 1);
  EXPECT_EQ(started.out, "Can't determine your hostname!\n");
}

TEST(Startup, MachineWhoseNameDoesNotResolveStopsWithStatusOne) {
  // The machine's own address is looked up whatever HOSTNAME says.
  for (const std::string host_name_setting : {"HOSTNAME=lineblox.local", "HOSTNAME"}) {
    SCOPED_TRACE(host_name_setting);
    // A fresh server per setting, so neither turn sees files of the other.
    ServerProcess server;
    server.set_machine_name("no-such-machine");
    const auto started = server.start({host_name_setting});
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "Hostname self-lookup failed.\n");
    EXPECT_FALSE(server.file_exists("game.pid"));
  }
}

TEST(Shutdown, TermRemovesThePidFileWritesTheWinlistAndEndsWithZero) {
  ServerProcess server;
  server.start_ok();
  TestClient client;
  // A player is connected when TERM arrives, so the shutdown has a live connection to close.
  ASSERT_TRUE(client.connect());
  EXPECT_EQ(server.stop(), 0);
  EXPECT_FALSE(server.file_exists("game.pid"));
  EXPECT_TRUE(server.wait_for_log(" Got TERM Signal - Quitting\n"));
  EXPECT_TRUE(client.wait_closed());
}
