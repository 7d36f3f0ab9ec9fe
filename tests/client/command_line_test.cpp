// The lineblox command line: each kind of mistake ends with status 64 before any
// connection, with a line that names the argument at fault, then the usage. A server
// that never answers the connection is given up in bounded time.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_processes.h"
#include "support/server_harness.h"

using namespace client_e2e;

namespace {

TEST(ClientCommandLine, UsageErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"--bot", "--min-players", "7", "h", "n"},
       "lineblox: --min-players takes a number from 1 to 6, not '7'\n"},
      {{"--port", "0", "h", "n"}, "lineblox: --port takes a number from 1 to 65535, not '0'\n"},
      {{"--port", " 12", "h", "n"}, "lineblox: --port takes a number from 1 to 65535, not ' 12'\n"},
      {{"--games", "+3", "h", "n"}, "lineblox: --games takes a number from 0 to"},
      {{"--think-ms", "fast", "h", "n"},
       "lineblox: --think-ms takes a number from 1 to 60000, not 'fast'\n"},
      {{"h", "n", "--team"}, "lineblox: --team needs a value\n"},
      {{"--bogus", "h", "n"}, "lineblox: unknown option '--bogus'\n"},
      {{"h"}, "lineblox: expected HOST and NICK, got 1 word\n"},
      {{"h", "n", "x"}, "lineblox: expected HOST and NICK, got 3 words\n"},
      {{"--list"}, "lineblox: --list takes one HOST, not 0 words\n"},
      {{"--list", "--bot", "h"}, "lineblox: --list and --bot do not go together\n"},
      {{"h", "two words"}, "lineblox: a nickname has 1 to 30 characters and no blanks\n"},
  };
  e2e::ServerProcess dir;  // only for its temporary directory
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ChildProcess program(c.args, dir.path("out"), dir.path("err"));
    EXPECT_EQ(program.wait(Millis(5000)), 64);
    const std::string err = dir.read_file("err");
    EXPECT_EQ(err.substr(0, c.reason.size()), c.reason) << err;
    EXPECT_EQ(dir.read_file("out"), "");
  }
}

// A listener whose queue is full drops further connection attempts unanswered.
TEST(ClientConnection, AServerThatNeverAnswersIsGivenUp) {
  e2e::ServerProcess dir;  // its private network, and its temporary directory
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(e2e::GAME_PORT);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  const int queued = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  ChildProcess list({"--list", "127.0.0.1"}, dir.path("out"), dir.path("err"));
  EXPECT_EQ(list.wait(Millis(15000)), 1);
  EXPECT_EQ(dir.read_file("err"),
            "lineblox: cannot connect to 127.0.0.1 port 31457: no answer within 10 seconds\n");
  ::close(queued);
  ::close(listener);
}

}  // namespace
