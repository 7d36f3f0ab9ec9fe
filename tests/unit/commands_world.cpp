// Socketpair members and message capture for the command tests.
#include "unit/commands_world.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "commands/dispatch.h"
#include "net/socket_table.h"

// Gives the command tests clients on local socket pairs: one end goes into the server's socket
// table, the other stays in peers_ under the nick. run() hands text straight to the dispatcher,
// while received() and closed() both go through pump(), which flushes the server's output and then
// drains the peer.
void CommandsTest::TearDown() {
  ServerStateTest::TearDown();
  for (auto& [nick, peer] : peers_) ::close(peer.fd);
  peers_.clear();
}

Channel& CommandsTest::channel(const std::string& name) { return server.world.create_channel(name); }

Client& CommandsTest::member(Channel& channel, int playernum, const std::string& nick,
                             ClientState state, const std::string& team) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto client = std::make_unique<Client>();
  client->socket = server.sockets.add(fds[0], 0);
  client->nick = nick;
  client->team = team;
  client->host = nick + ".example";
  client->playernum = playernum;
  client->state = state;
  // The nick is the key for reading back, so members of one test need different nicks.
  peers_[nick].fd = fds[1];
  return link_client(channel, std::move(client));
}

Outcome CommandsTest::run(Client& sender, const std::string& text) {
  return dispatch_command(server, sender, text);
}

void CommandsTest::pump(Peer& peer) {
  server.sockets.flush_output();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      peer.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Zero means the server closed its end; a negative result, such as nothing left to read, just
    // ends the drain.
    if (n == 0) peer.eof = true;
    return;
  }
}

std::vector<std::string> CommandsTest::received(const std::string& nick) {
  Peer& peer = peers_.at(nick);
  pump(peer);
  std::vector<std::string> messages;
  std::size_t start = 0;
  // Only text ended by 0xFF counts as a message; an unfinished tail stays in bytes for the next
  // call.
  for (std::size_t at; (at = peer.bytes.find('\xff', start)) != std::string::npos; start = at + 1) {
    messages.push_back(peer.bytes.substr(start, at - start));
  }
  peer.bytes.erase(0, start);
  return messages;
}

bool CommandsTest::closed(const std::string& nick) {
  Peer& peer = peers_.at(nick);
  pump(peer);
  return peer.eof;
}

void CommandsTest::drain_all() {
  for (auto& [nick, peer] : peers_) received(nick);
}
