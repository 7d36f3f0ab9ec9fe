// A session on a real connection for the client's end-to-end tests, driven by the test:
// it sends the session's output, feeds it what arrives with the time, and tells it when
// the connection ends.
#pragma once

#include <functional>
#include <string>

#include "client/core/session.h"
#include "client/net/connection.h"

namespace client_e2e {

struct LiveClient {
  explicit LiveClient(const std::string& nick);
  // Feeds the session until `done` holds (bounded); false when it did not.
  bool pump_until(const std::function<bool()>& done, int limit_ms = 3000);
  bool closed() const { return closed_; }

  client::Connection connection;
  client::Session session;

 private:
  bool closed_ = false;
};

}  // namespace client_e2e
