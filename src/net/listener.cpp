// Listening, the start-up host lookups and accepting. The start-up lookups block, but
// they run before the loop; the lookups of peers belong to the resolver.
#include "net/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <cstring>

#include "core/log.h"
#include "net/socket_table.h"

namespace {

// Opens listening TCP sockets, finds the machine's own name and address, and accepts peers.
// Sockets are registered in the SocketTable as soon as the system hands them over, and callers get
// a Socket handle back. A listener comes from open_listener; its descriptor is then passed to
// accept_retrying, which repeats accept_connection and depends on the errno that call leaves.
// Addresses are kept in host order outside the socket structures and converted at the system
// calls.
inline constexpr const char* SELF_LOOKUP_FAILED = "Hostname self-lookup failed.";
inline constexpr const char* NO_HOST_NAME = "Can't determine your hostname!";

// Shared by the whole process; null means the system's accept is used.
AcceptCall accept_call = nullptr;

bool has_dot(const std::string& name) { return name.find('.') != std::string::npos; }

std::string cut(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace

std::string dotted_address(std::uint64_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>((address >> 24) & 0xff),
                static_cast<unsigned>((address >> 16) & 0xff),
                static_cast<unsigned>((address >> 8) & 0xff),
                static_cast<unsigned>(address & 0xff));
  return text;
}

int open_listener(SocketTable& table, int& port, const std::string& bind_address,
                  Socket& listener) {
  const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
  if (raw < 0) return NO_SOCKET;
  // The handle stays local until listen succeeds, so the caller's `listener` is untouched on every
  // failure path.
  Socket socket = table.add(raw, SOCK_LISTENING);
  const int fd = socket.fd();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (const hostent* found = ::gethostbyname(bind_address.c_str());
      found != nullptr && found->h_addrtype == AF_INET && found->h_addr_list[0] != nullptr) {
    // The lookup result lives in storage that the next lookup may overwrite, so the address is
    // copied out at once.
    std::memcpy(&address.sin_addr, found->h_addr_list[0], sizeof address.sin_addr);
  } else if (!bind_address.empty()) {
    // Every interface, as before, but not in silence: the address was meant to narrow it.
    log_msg(0, "Port %d: bindip %s does not resolve - listening on all interfaces\n", port,
            bind_address.c_str());
  }

  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    std::puts("ERROR");
    return -1;
  }
  // Asked back from the kernel because port 0 lets it pick a free port; the caller then learns the
  // real number.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    std::puts("ERROR");
    return -1;
  }
  port = ntohs(bound.sin_port);
  if (::listen(fd, LISTEN_BACKLOG) < 0) {
    std::puts("Erk");
    return -1;
  }
  listener = std::move(socket);
  return 0;
}

// Tries the HOSTNAME variable, then the resolver's official name, then its first alias, and stops
// at the first with a dot. `name` is overwritten along the way, so after a failure it may hold an
// undotted candidate.
const char* own_host_name(std::string& name) {
  name.clear();
  if (const char* env = std::getenv("HOSTNAME")) name = cut(env, OWN_HOST_MAX);
  if (has_dot(name)) return nullptr;

  // One zeroed byte more than gethostname may fill, so the text is terminated even when a long
  // name is truncated.
  char buffer[81] = {};
  ::gethostname(buffer, 80);
  name = cut(buffer, OWN_HOST_MAX);
  const hostent* found = ::gethostbyname(name.c_str());
  if (found == nullptr) return SELF_LOOKUP_FAILED;
  name = cut(found->h_name != nullptr ? found->h_name : "", OWN_HOST_MAX);
  if (has_dot(name)) return nullptr;
  if (found->h_aliases == nullptr || found->h_aliases[0] == nullptr) return NO_HOST_NAME;
  name = cut(found->h_aliases[0], OWN_HOST_MAX);
  return has_dot(name) ? nullptr : NO_HOST_NAME;
}

const char* own_address(std::uint32_t& address) {
  char buffer[121] = {};
  ::gethostname(buffer, 120);
  const hostent* found = ::gethostbyname(buffer);
  if (found == nullptr || found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr) {
    return SELF_LOOKUP_FAILED;
  }
  in_addr first{};
  std::memcpy(&first, found->h_addr_list[0], sizeof first);
  // Network order to host order, the form dotted_address expects.
  address = ntohl(first.s_addr);
  return nullptr;
}

void set_accept_for_tests(AcceptCall call) { accept_call = call; }

Socket accept_connection(SocketTable& table, int listen_fd, std::uint64_t& address) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  sockaddr* const peer_address = reinterpret_cast<sockaddr*>(&peer);
  const int fd = accept_call != nullptr ? accept_call(listen_fd, peer_address, &length)
                                        : ::accept(listen_fd, peer_address, &length);
  // Returns before any other call can change errno, which accept_retrying reads next. `address`
  // keeps its old value.
  if (fd < 0) return {};
  address = ntohl(peer.sin_addr.s_addr);
  // Registered before the transport is set, since set_transport refers to the connection by its
  // descriptor.
  Socket socket = table.add(fd, 0);
  // The listener's door decides the transport: plain lines unless it was given another.
  if (auto transport = table.accepted_transport(listen_fd)) {
    table.set_transport(fd, std::move(transport));
  }
  // Relayed game messages must not wait for the peer's acknowledgements.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &PEER_SEND_BUFFER, sizeof PEER_SEND_BUFFER);
  return socket;
}

Socket accept_retrying(SocketTable& table, int listen_fd, std::uint64_t& address) {
  Socket socket;
  for (int attempt = 0; attempt < ACCEPT_TRIES; ++attempt) {
    socket = accept_connection(table, listen_fd, address);
    // errno is looked at only when no socket came back, as success does not reset it. An error
    // other than EAGAIN ends the loop at once; three EAGAIN results in a row return an empty
    // socket.
    if (socket || errno != EAGAIN) break;
  }
  return socket;
}
