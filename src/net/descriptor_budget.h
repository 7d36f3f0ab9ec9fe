// The descriptor budget of the game port. The table stops taking connections a reserve
// short of the process's limit, so the log, game.conf, game.winlist and a refusal
// always find a descriptor; a spare descriptor (on /dev/null) is given up to accept a
// connection only to refuse it when accept itself finds none. While the budget is
// spent the listener is not watched (until a descriptor frees or a second passes), so
// a queue of connections that cannot be taken never makes the loop spin.
#pragma once

#include <cstdint>
#include <string_view>

class SocketTable;

// Descriptors kept free for the log, game.conf (and its replacement), game.winlist
// (and its replacement), game.ban, game.motd, game.secure, the pid file and refusals.
constexpr std::size_t DESCRIPTOR_RESERVE = 16;
// Descriptors open besides the socket table when they cannot be counted at start-up:
// the epoll instance, the spare and the resolver's sockets.
constexpr std::size_t DESCRIPTOR_OVERHEAD = 4;
// The resolver's sockets, opened after start-up.
constexpr std::size_t RESOLVER_DESCRIPTORS = 2;
// How long the listener rests once connections had to be refused for descriptors.
constexpr std::int64_t LISTENER_REST_MS = 1000;
// The condition is logged at most once in this time, with the count of refusals.
constexpr std::int64_t DESCRIPTOR_LOG_INTERVAL_MS = 60 * 1000;

class DescriptorBudget {
 public:
  explicit DescriptorBudget(SocketTable& table) : table_(table) {}
  ~DescriptorBudget();
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;

  // Reads the descriptor limit, opens the spare and counts what else is open besides
  // the socket table (start-up, after the limit is raised).
  void open();
  void set_limit_for_tests(std::size_t limit) { limit_ = limit; }
  // True while the table may take one more connection and keep the reserve.
  bool has_room() const;
  // Accepts one pending connection only to send `refusal` and close it, never putting
  // it in the table; when accept finds no descriptor, the spare is given up for it.
  // False when no connection was waiting or none could be accepted.
  bool refuse_one(int listen_fd, std::string_view refusal);
  // Notes a connection refused for descriptors (`registered`: its socket is in the
  // table until the end of the pass): the listener rests, and the condition is logged
  // unless it was within the last minute.
  void note_refused(int listen_fd, bool registered);
  // Watches the listener again once its rest is over or a kept socket has closed.
  void resume_if_due();
  // How long the next wait may last so the rest ends on time (WAIT_MS when not resting).
  int wait_bound_ms() const;
  bool resting() const { return resting_fd_ >= 0; }
  // Connections refused for descriptors since start (the metrics page).
  std::uint64_t refused_total() const { return refused_total_; }

 private:
  SocketTable& table_;
  std::size_t limit_ = 0;  // 0: not read yet, no budget
  std::size_t overhead_ = DESCRIPTOR_OVERHEAD;  // open descriptors outside the table
  int spare_ = -1;
  int resting_fd_ = -1;
  std::int64_t rest_until_ms_ = 0;
  std::size_t kept_at_rest_ = 0;  // sockets kept when the rest began
  std::int64_t last_log_ms_ = 0;
  bool logged_once_ = false;
  std::uint64_t refused_since_log_ = 0;
  std::uint64_t refused_total_ = 0;
};
