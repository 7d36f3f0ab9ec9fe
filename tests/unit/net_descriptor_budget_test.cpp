// The descriptor budget: the reserve it keeps below the limit, and the spare descriptor
// that lets a connection be refused when accept itself finds no descriptor (run in a
// child process, whose descriptor limit is lowered and then used up).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "net/descriptor_budget.h"
#include "net/socket_table.h"
#include "unit/fixture.h"

namespace {

class DescriptorBudgetTest : public ServerStateTest {};

TEST_F(DescriptorBudgetTest, RoomEndsTheReserveShortOfTheLimit) {
  DescriptorBudget budget(server.sockets);
  EXPECT_TRUE(budget.has_room());  // no limit read: no budget
  connection();
  const std::size_t open = server.sockets.size();
  budget.set_limit_for_tests(open + DESCRIPTOR_OVERHEAD + DESCRIPTOR_RESERVE + 1);
  EXPECT_TRUE(budget.has_room());
  budget.set_limit_for_tests(open + DESCRIPTOR_OVERHEAD + DESCRIPTOR_RESERVE);
  EXPECT_FALSE(budget.has_room());
}

// Exit codes of the child: 0 success, others name the step that went wrong.
int refuse_without_descriptors() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  if (::listen(listener, 8) != 0) return 3;
  const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(std::max(listener, peer) + 16);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 5;
  SocketTable table;
  DescriptorBudget budget(table);
  budget.open();
  while (::open("/dev/null", O_RDONLY) >= 0) {
  }
  if (errno != EMFILE) return 6;
  if (::accept(listener, nullptr, nullptr) >= 0 || errno != EMFILE) return 7;

  if (!budget.refuse_one(listener, "refused")) return 8;
  std::string got;
  char buffer[64];
  pollfd p{peer, POLLIN, 0};
  while (::poll(&p, 1, 1000) > 0) {
    const ssize_t n = ::read(peer, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  if (got != "refused") return 9;
  // The spare is held again, and nothing else is waiting to be refused.
  if (::open("/dev/null", O_RDONLY) >= 0) return 10;
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  if (budget.refuse_one(listener, "refused")) return 11;
  return 0;
}

TEST_F(DescriptorBudgetTest, SpareDescriptorRefusesWhenAcceptFindsNone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(refuse_without_descriptors());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
