// Polls in steps of 10 ms; the session gets the real time, so its game runs as in play.
#include "live_client.h"

#include <poll.h>

#include <gtest/gtest.h>

#include "client/net/system.h"
#include "support/server_harness.h"

namespace client_e2e {

LiveClient::LiveClient(const std::string& nick) : session(nick, "", client::fresh_seed()) {
  std::string error;
  EXPECT_TRUE(connection.open("127.0.0.1", e2e::GAME_PORT, error)) << error;
  connection.send(session.login());
}

bool LiveClient::pump_until(const std::function<bool()>& done, int limit_ms) {
  constexpr int STEP_MS = 10;
  for (int waited = 0; waited < limit_ms; waited += STEP_MS) {
    // Output goes out before the condition is tested, so a message queued just before the call is
    // sent even if the condition already holds.
    if (!closed_) connection.send(session.take_output());
    if (done()) return true;
    if (closed_) {
      ::poll(nullptr, 0, STEP_MS);
      continue;
    }
    pollfd p{connection.fd(), POLLIN, 0};
    // A round that gets data early still counts as 10 ms, so the default limit means at most 300
    // rounds.
    if (::poll(&p, 1, STEP_MS) > 0) {
      const bool open = connection.read_available();
      while (auto line = connection.next_line()) session.receive(*line, client::now_ms());
      // Handled after the lines are drained, so the server's parting words reach the session
      // before the close does.
      if (!open) {
        closed_ = true;
        connection.close();
        session.connection_closed(client::now_ms());
      }
    }
  }
  return done();
}

}  // namespace client_e2e
