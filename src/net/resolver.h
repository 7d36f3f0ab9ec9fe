// Reverse lookups of new peers that never block the loop: c-ares, with its sockets
// watched in the main loop's own wait and its time-outs bounding that wait. A lookup
// ends with the peer's name, or with its dotted address when the lookup fails or takes
// longer than LOOKUP_LIMIT_MS; the caller then admits the connection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/socket_table.h"

struct hostent;
struct ares_channeldata;

constexpr std::int64_t LOOKUP_LIMIT_MS = 5000;
// Test hook, not for operators: name servers ("address:port,...") asked instead of the
// system's (the hosts file is still read first), so a test can put a name server that
// never answers behind the lookup of an address the hosts file does not know.
inline constexpr const char* TEST_NAME_SERVERS_VARIABLE = "LINEBLOX_TEST_NAME_SERVERS";

struct FinishedLookup {
  Socket socket;  // the connection, owned until it is admitted
  int port = 0;  // carried for the caller: the port the connection came in on
  std::uint64_t address = 0;
  std::string host;  // the name (cut to PEER_HOST_MAX) or the dotted address
};

class Resolver {
 public:
  explicit Resolver(SocketTable& table) : table_(table) {}
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Opens the c-ares channel, with `test_name_servers` when not null. False when
  // c-ares cannot start: lookups then end at once with the dotted address.
  bool open(const char* test_name_servers);
  void close();
  // Starts the lookup for a connection, holding its socket until the lookup ends. A
  // lookup answered at once (the hosts file) is finished when this returns.
  void start(Socket socket, int port, std::uint64_t address);
  // Hands c-ares the readiness of its sockets and its time-outs, and ends lookups
  // that ran out of time.
  void process(const std::vector<ExternalEvent>& events);
  // Lookups ended since the last call, in the order they ended.
  std::vector<FinishedLookup> take_finished();
  // How long the loop may wait before c-ares or a lookup limit needs it.
  int wait_bound_ms() const;
  // Lookups running for peers at `address`.
  std::size_t pending_from(std::uint64_t address) const;
  std::size_t pending() const { return pending_.size(); }
  // Lookups that ran out of time since start (the metrics page).
  std::uint64_t timed_out() const { return timed_out_; }

 private:
  struct Pending {
    Socket socket;
    int port;
    std::uint64_t address;
    std::int64_t deadline_ms;
  };
  struct Tag {
    Resolver* resolver;
    std::uint64_t id;
  };
  static void on_host(void* arg, int status, int timeouts, hostent* host);
  static void on_socket_state(void* data, int fd, int readable, int writable);
  void expire();
  void finish(Pending& pending, std::string host);

  SocketTable& table_;
  ares_channeldata* channel_ = nullptr;
  std::map<std::uint64_t, Pending> pending_;  // by id: oldest (first deadline) first
  std::vector<FinishedLookup> finished_;
  std::uint64_t next_id_ = 1;
  std::uint64_t timed_out_ = 0;
  // While the channel is destroyed its sockets are not reported to the socket table,
  // which may already be gone at the process's exit.
  bool closing_ = false;
};
