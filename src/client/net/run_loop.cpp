// poll on at most two descriptors: the client has one peer, so there is nothing for a
// larger poller to do. The wait is capped so that a front end's clock-driven work (the
// piece falling, the bot's think interval) never waits on a long poll.
#include "client/net/run_loop.h"

#include <poll.h>

#include <algorithm>

#include "client/net/system.h"

namespace client {

namespace {

constexpr std::int64_t LONGEST_WAIT_MS = 1000;

// Hands over every whole message, then tells the front end the connection has ended.
LoopEnd close_down(Connection& connection, FrontEnd& front) {
  // Whatever the server wrote before it closed is read first: its last words matter.
  for (;;) {
    pollfd p{connection.fd(), POLLIN, 0};
    if (connection.fd() < 0 || ::poll(&p, 1, 0) <= 0 || !connection.read_available()) break;
  }
  const std::int64_t now = now_ms();
  while (auto line = connection.next_line()) front.received(*line, now);
  connection.close();
  front.closed(now);
  return LoopEnd::CLOSED;
}

}  // namespace

LoopEnd run_loop(Connection& connection, FrontEnd& front) {
  for (;;) {
    std::int64_t now = now_ms();
    const std::string out = front.pass(now);
    if (!out.empty() && !connection.send(out)) return close_down(connection, front);
    if (front.finished()) return LoopEnd::FINISHED;

    const std::int64_t wait =
        std::clamp<std::int64_t>(front.wake_at(now) - now, 0, LONGEST_WAIT_MS);
    pollfd fds[2] = {{connection.fd(), POLLIN, 0}, {front.input_fd(), POLLIN, 0}};
    const nfds_t count = front.input_fd() >= 0 ? 2 : 1;
    if (::poll(fds, count, static_cast<int>(wait)) <= 0) continue;  // time, or a signal
    now = now_ms();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!connection.read_available()) return close_down(connection, front);
      while (auto line = connection.next_line()) front.received(*line, now);
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) front.input_ready(now);
  }
}

}  // namespace client
