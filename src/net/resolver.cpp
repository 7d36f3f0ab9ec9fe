// The resolver over c-ares. Each lookup carries a tag (resolver and lookup id); a lookup
// that ran out of time is finished with the dotted address and forgotten, so the
// answer c-ares may still deliver later finds no lookup and is dropped. c-ares's own
// time-outs are kept short so such late queries do not linger.
#include "net/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>

#include "core/clock.h"
#include "net/listener.h"

namespace {

constexpr int ARES_TIMEOUT_MS = 2000;
constexpr int ARES_TRIES = 2;

}  // namespace

Resolver::~Resolver() { close(); }

bool Resolver::open(const char* test_name_servers) {
  close();
  // Runs once per process: every later open reuses this result, so a failed library start is not
  // tried again.
  static const bool library_ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  if (!library_ready) return false;
  ares_options options{};
  int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  options.sock_state_cb = on_socket_state;
  options.sock_state_cb_data = this;
  options.timeout = ARES_TIMEOUT_MS;
  options.tries = ARES_TRIES;
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS) return false;
  if (test_name_servers != nullptr &&
      ares_set_servers_ports_csv(channel, test_name_servers) != ARES_SUCCESS) {
    ares_destroy(channel);
    return false;
  }
  channel_ = channel;
  return true;
}

void Resolver::close() {
  if (channel_ == nullptr) return;
  ares_channel channel = channel_;
  // Cleared before the destroy, during which c-ares calls on_host for each unanswered query. Those
  // calls still find their lookups in pending_ and move the sockets to finished_ with the dotted
  // address, so pending_ must not be emptied earlier.
  channel_ = nullptr;
  closing_ = true;
  ares_destroy(channel);  // ends every query: their tags are freed in on_host
  closing_ = false;
  pending_.clear();
}

void Resolver::start(Socket socket, int port, std::uint64_t address) {
  if (channel_ == nullptr) {
    finished_.push_back({std::move(socket), port, address, dotted_address(address)});
    return;
  }
  const std::uint64_t id = next_id_++;
  // Stored before the query starts, because c-ares may call on_host from inside
  // ares_gethostbyaddr; an answer that found no entry would be dropped and the connection would
  // wait for its deadline. Ids only rise and the limit is constant, so the map's order is also
  // deadline order.
  pending_.emplace(id, Pending{std::move(socket), port, address, now_millis() + LOOKUP_LIMIT_MS});
  in_addr peer{};
  peer.s_addr = htonl(static_cast<std::uint32_t>(address));
  // The tag belongs to the query from here on; on_host frees it, also when the lookup has already
  // expired.
  ares_gethostbyaddr(channel_, &peer, sizeof peer, AF_INET, on_host, new Tag{this, id});
}

void Resolver::on_host(void* arg, int status, int, hostent* host) {
  const Tag* tag = static_cast<Tag*>(arg);
  Resolver& resolver = *tag->resolver;
  const auto it = resolver.pending_.find(tag->id);
  delete tag;
  if (it == resolver.pending_.end()) return;  // ran out of time before, or destroyed
  Pending pending = std::move(it->second);
  resolver.pending_.erase(it);
  // Erasing the entry first means a lookup is counted and finished either here or in expire, never
  // in both.
  if (status == ARES_ETIMEOUT) ++resolver.timed_out_;
  std::string name;
  if (status == ARES_SUCCESS && host != nullptr && host->h_name != nullptr) {
    name = std::string(host->h_name).substr(0, PEER_HOST_MAX);
  }
  if (name.empty()) name = dotted_address(pending.address);
  resolver.finish(pending, std::move(name));
}

void Resolver::on_socket_state(void* data, int fd, int readable, int writable) {
  if (static_cast<Resolver*>(data)->closing_) return;
  Resolver& resolver = *static_cast<Resolver*>(data);
  resolver.table_.watch_external(fd, readable != 0, writable != 0);
}

void Resolver::process(const std::vector<ExternalEvent>& events) {
  if (channel_ != nullptr) {
    for (const ExternalEvent& event : events) {
      ares_process_fd(channel_, event.readable ? event.fd : ARES_SOCKET_BAD,
                      event.writable ? event.fd : ARES_SOCKET_BAD);
    }
    ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
  }
  // Last, so an answer that arrived in this same round still wins over a deadline that has just
  // passed.
  expire();
}

void Resolver::expire() {
  const std::int64_t now = now_millis();
  // With deadlines 15000, 15200 and 17000 at 15300, the first two end and the loop stops at the
  // third.
  while (!pending_.empty() && pending_.begin()->second.deadline_ms <= now) {
    Pending pending = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    ++timed_out_;
    finish(pending, dotted_address(pending.address));
  }
}

void Resolver::finish(Pending& pending, std::string host) {
  finished_.push_back({std::move(pending.socket), pending.port, pending.address, std::move(host)});
}

// The swap leaves finished_ empty and hands the caller the sockets, so each lookup is returned
// once.
std::vector<FinishedLookup> Resolver::take_finished() {
  std::vector<FinishedLookup> finished;
  finished.swap(finished_);
  return finished;
}

int Resolver::wait_bound_ms() const {
  std::int64_t bound = WAIT_MS;
  if (!pending_.empty()) {
    bound = std::min(bound, pending_.begin()->second.deadline_ms - now_millis());
  }
  if (channel_ != nullptr) {
    timeval tv{};
    if (ares_timeout(channel_, nullptr, &tv) != nullptr) {
      // Microseconds round up: 1500 become 2 ms. Rounded down, the loop would wake before the
      // time-out is due and spin on waits of 0.
      bound = std::min<std::int64_t>(bound, tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
    }
  }
  // A deadline already passed makes the bound negative; it becomes 0, so the loop does not wait.
  return static_cast<int>(std::clamp<std::int64_t>(bound, 0, WAIT_MS));
}

std::size_t Resolver::pending_from(std::uint64_t address) const {
  // Walks all running lookups; those finished but not yet taken are not counted.
  return static_cast<std::size_t>(std::count_if(
      pending_.begin(), pending_.end(),
      [address](const auto& entry) { return entry.second.address == address; }));
}
