// The web port's connections from the accept to an answer or to admission as a player.
#include "login/web_admission.h"

#include <unistd.h>

#include <cerrno>

#include "core/clock.h"
#include "core/log.h"
#include "login/admission.h"
#include "login/watcher_entry.h"
#include "net/http_response.h"
#include "net/listener.h"
#include "net/send.h"
#include "net/web_connections.h"
#include "wire/to_client.h"

namespace {

// An opened WebSocket, player's or watcher's, over its address's pre-login cap is
// refused: the refusal written, the socket ends with the caller's copy.
bool refused_over_prelogin_cap(Server& server, std::uint64_t address, const Socket& socket) {
  if (!over_prelogin_cap(server, address, 0)) return false;
  note_prelogin_refusal(server, address);
  Tprintf(socket, MSG_SERVER_FULL);
  return true;
}

// The WebSocket is open: the player goes the way of a game port connection.
void admit_player(Server& server, WebConnection connection) {
  const std::uint64_t address = connection.transport->player_address();
  Socket socket = std::move(connection.socket);
  if (refused_over_prelogin_cap(server, address, socket)) return;
  server.sockets.watch_input(socket.fd(), false);  // its lines wait until it is admitted
  server.gate.resolver.start(std::move(socket), server.web.port, address);
  admit_resolved(server);
}

// The WebSocket opened at /watch: the same pre-login cap, then no lookup (a watcher's
// name is shown nowhere) but the watcher's own admission.
void admit_web_watcher(Server& server, WebConnection connection) {
  const std::uint64_t address = connection.transport->player_address();
  Socket socket = std::move(connection.socket);
  if (refused_over_prelogin_cap(server, address, socket)) return;
  admit_watcher(server, std::move(socket), address, connection.transport->watched_channel());
}

}  // namespace

void admit_web_connection(Server& server, Client& listener) {
  std::uint64_t address = 0;
  const int listen_fd = listener.socket.fd();
  Socket socket = accept_retrying(server.sockets, listen_fd, address);
  DescriptorBudget& budget = server.gate.descriptors;
  if (!socket) {
    if (errno == EMFILE || errno == ENFILE) {
      budget.note_refused(listen_fd, false);
      budget.refuse_one(listen_fd, http_error_response(503));
    }
    return;
  }
  const std::int64_t now = now_millis();
  auto transport = std::make_unique<WebTransport>(server.web.site, address, now);
  WebTransport* web = transport.get();
  server.sockets.set_transport(socket.fd(), std::move(transport));
  if (!budget.has_room()) {
    budget.note_refused(listen_fd, true);
    server.sockets.kill(socket.fd(), EndReason::Refused);  // 503 Service Unavailable
    return;
  }
  // A trusted proxy speaks for many players: its connections count under the address
  // each one names, once its WebSocket opens.
  const bool counted = !server.web.site.trusted.contains(address);
  if (counted && over_prelogin_cap(server, address, server.web.connections.counted_from(address))) {
    note_prelogin_refusal(server, address);
    server.sockets.kill(socket.fd(), EndReason::Refused);
    return;
  }
  server.web.connections.add(WebConnection{std::move(socket), web, address,
                                           web->head_deadline_ms(), counted});
}

bool serve_web_connection(Server& server, int fd) {
  WebConnections& connections = server.web.connections;
  WebConnection* connection = connections.find(fd);
  if (connection == nullptr) return false;
  std::string line;
  const Take taken = server.sockets.take_line(fd, line);
  switch (connection->transport->phase()) {
    case WebTransport::Phase::HEAD:
      if (taken == Take::Closed) {  // gone before its head was complete: nothing to answer
        server.sockets.kill(fd, EndReason::PeerLeft);
        connections.drop(fd);
      }
      break;
    case WebTransport::Phase::ANSWERED:
      // Nothing more is read; the connection ends once its answer is out.
      server.sockets.watch_input(fd, false);
      connections.answering(fd, now_millis());
      break;
    case WebTransport::Phase::UPGRADED:
      if (taken == Take::Closed) {
        server.sockets.kill(fd, EndReason::PeerLeft);
        connections.drop(fd);
      } else if (connection->transport->watcher()) {
        admit_web_watcher(server, connections.take(fd));
      } else {
        admit_player(server, connections.take(fd));
      }
      break;
  }
  return true;
}

void finish_web_answers(Server& server) {
  WebConnections& connections = server.web.connections;
  std::vector<int> written;
  for (const int fd : connections.answering()) {
    if (server.sockets.pending_output_size(fd) == 0) written.push_back(fd);
  }
  for (const int fd : written) connections.drop(fd);
}

void expire_web_connections(Server& server) {
  WebConnections& connections = server.web.connections;
  for (const int fd : connections.due(now_millis())) {
    WebConnection* connection = connections.find(fd);
    if (connection != nullptr && connection->transport->phase() == WebTransport::Phase::HEAD) {
      server.sockets.kill(fd, EndReason::TimedOut);  // 408 Request Timeout
    }
    connections.drop(fd);
  }
}
