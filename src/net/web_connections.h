// The web port's connections that are not players (yet): each in its HTTP phase, owned
// here with its transport until it is answered and its answer written, or until its
// WebSocket opens and admission takes it. Kept by descriptor, in the order of their
// head deadlines (the accept order), and counted by address for the pre-login cap, so
// no pass walks more than the connections whose time or answer is due.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/socket_table.h"
#include "net/web_transport.h"

// How long an answer may take to leave (a slow reader of a large file) before the
// connection is closed anyway.
constexpr std::int64_t WEB_ANSWER_LIMIT_MS = 60 * 1000;

struct WebConnection {
  Socket socket;
  WebTransport* transport = nullptr;  // the socket table owns it, beside the socket
  std::uint64_t address = 0;          // the socket's peer
  std::int64_t deadline_ms = 0;       // of the head, then of the answer's writing
  bool counted = false;               // counts toward its address's pre-login cap
};

class WebConnections {
 public:
  void add(WebConnection connection);
  WebConnection* find(int fd);
  // Takes the connection out (its socket to the caller).
  WebConnection take(int fd);
  // Ends the connection: its socket closes once its output is written.
  void drop(int fd) { take(fd); }
  // The connection's answer is written out once `pending_output_size` reports nothing;
  // until then it stays, for at most WEB_ANSWER_LIMIT_MS.
  void answering(int fd, std::int64_t now_ms);
  // Descriptors whose head or answer time is over at `now_ms`, oldest first.
  std::vector<int> due(std::int64_t now_ms) const;
  // Connections whose answer is being written.
  const std::set<int>& answering() const { return answering_; }
  // HTTP-phase connections of that address counting toward the pre-login cap.
  std::size_t counted_from(std::uint64_t address) const;
  std::size_t size() const { return by_fd_.size(); }

 private:
  std::unordered_map<int, WebConnection> by_fd_;
  std::set<std::pair<std::int64_t, int>> by_deadline_;
  std::set<int> answering_;
  std::unordered_map<std::uint64_t, std::size_t> counted_;
};

// The web port as the server holds it: what it serves, its listener and its
// connections in the HTTP phase.
struct WebPort {
  WebSite site;
  WebConnections connections;
  int listen_fd = -1;  // -1: the port is off
  int port = 0;
};
