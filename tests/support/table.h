// The players of one end-to-end test and the barrier that tells when a step is over:
// a player's ping is answered to it alone, each client's lines are handled in order
// and a pass's output leaves at its end, so what a player receives before its answer
// is everything sent to it so far, and nothing of what came before is still on its way.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace e2e {

using Messages = std::vector<std::string>;

// What each seated player received up to a barrier, by player.
class Heard {
 public:
  const Messages& operator[](const TestClient& client) const;

 private:
  friend class Table;
  std::map<const TestClient*, Messages> by_client_;
};

// Owns the test's clients (stable addresses; closed before the server they talk to,
// when declared after it). A player counts as seated from its entry until its
// connection is closed, by the test or by the server.
class Table {
 public:
  // A fresh connection, not logged in; from the loopback address `source` when given
  // (127.0.0.2, ...), so the server sees a peer of an address of its own.
  TestClient& connect(const std::string& source = "");
  // Logs in and states the team; expects player number `number` unless it is 0. The
  // other players' news of the arrival is left for the test to read.
  TestClient& enter(const std::string& nick, const std::string& team = "", int number = 0,
                    const std::string& source = "");
  // The same through the web port: a WebSocket at /play (with the request fields
  // given), and a player entering through it.
  TestClient& connect_web(const std::string& source = "", const std::string& fields = "");
  TestClient& enter_web(const std::string& nick, const std::string& team = "", int number = 0,
                        const std::string& source = "");
  // enter(), then a barrier for everybody: the test goes on from quiet.
  TestClient& join(const std::string& nick, const std::string& team = "", int number = 0,
                   const std::string& source = "");

  // The barrier for one player: what it received before the answer to its ping. Holds
  // every effect of the lines of players who have had their own answer (or whose
  // effects the test has already seen), so ping the one who acted first.
  Messages sync(TestClient& client);
  // The barrier for everybody, needing no order: every seated player pings, and once
  // all have their answers (every line sent before is handled) every one pings again.
  // What each received in both rounds is returned.
  Heard settle();

  // The seated players in order of entry.
  std::vector<TestClient*> seated();

 private:
  std::deque<TestClient> clients_;
  std::vector<TestClient*> players_;
};

}  // namespace e2e
