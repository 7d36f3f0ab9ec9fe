// Seating and barriers for the end-to-end tests. A barrier that gets no answer is a
// test failure (the player is gone or the server stalled), never a hang: every read
// is bounded by the harness.
#include "support/table.h"

#include <gtest/gtest.h>

namespace e2e {

// An unseated client gets one shared empty list besides the recorded failure, so the caller's
// comparison still has something to run on. settle() makes an entry only when a player answers, so
// one that answered neither round ends up here too.
const Messages& Heard::operator[](const TestClient& client) const {
  static const Messages none;
  const auto found = by_client_.find(&client);
  if (found == by_client_.end()) {
    ADD_FAILURE() << client.nick << " was not seated at the barrier";
    return none;
  }
  return found->second;
}

TestClient& Table::connect(const std::string& source) {
  clients_.emplace_back();
  TestClient& client = clients_.back();
  EXPECT_TRUE(client.connect_from(source));
  return client;
}

TestClient& Table::enter(const std::string& nick, const std::string& team, int number,
                         const std::string& source) {
  TestClient& client = connect(source);
  const int got = client.join(nick, team);
  EXPECT_NE(got, 0) << nick << " did not enter";
  if (number != 0) {
    EXPECT_EQ(got, number) << nick;
  }
  // A client that was refused stays owned by the table but is not seated, so settle() never waits
  // for an answer from it.
  if (got != 0) players_.push_back(&client);
  return client;
}

TestClient& Table::connect_web(const std::string& source, const std::string& fields) {
  clients_.emplace_back();
  TestClient& client = clients_.back();
  EXPECT_TRUE(client.connect_web(source, fields)) << client.leftover;
  return client;
}

TestClient& Table::enter_web(const std::string& nick, const std::string& team, int number,
                             const std::string& source) {
  TestClient& client = connect_web(source);
  const int got = client.join(nick, team);
  EXPECT_NE(got, 0) << nick << " did not enter over the web port";
  if (number != 0) {
    EXPECT_EQ(got, number) << nick;
  }
  if (got != 0) players_.push_back(&client);
  return client;
}

TestClient& Table::join(const std::string& nick, const std::string& team, int number,
                        const std::string& source) {
  TestClient& client = enter(nick, team, number, source);
  // What settle() heard is dropped here: the messages of the arrival are already consumed when the
  // test reads next.
  settle();
  return client;
}

Messages Table::sync(TestClient& client) {
  auto before = client.ping();
  if (!before) {
    ADD_FAILURE() << "no answer to " << client.nick << "'s ping";
    return {};
  }
  return *before;
}

Heard Table::settle() {
  Heard heard;
  const std::vector<TestClient*> players = seated();
  // One round is not enough: A's answer may leave before the server has handled B's earlier lines,
  // so their effects reach A after it. The second ping goes out once the first answers are in, and
  // its answer comes behind those effects.
  for (int round = 0; round < 2; ++round) {
    // All pings first: one round costs one trip, not one per player.
    for (TestClient* player : players) player->send(ping_line(player->nick));
    for (TestClient* player : players) {
      auto before = player->read_until(PONG, 3s);
      if (!before) {
        ADD_FAILURE() << "no answer to " << player->nick << "'s ping";
        // The remaining players are still read, so one silent player costs one failure and not
        // everyone's messages.
        continue;
      }
      Messages& all = heard.by_client_[player];
      all.insert(all.end(), before->begin(), before->end());
    }
  }
  return heard;
}

std::vector<TestClient*> Table::seated() {
  std::vector<TestClient*> open;
  for (TestClient* player : players_) {
    // A negative descriptor marks a closed connection; the entry stays in players_, which keeps
    // the order of entry.
    if (player->fd() >= 0) open.push_back(player);
  }
  return open;
}

}  // namespace e2e
