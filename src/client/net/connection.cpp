// Blocking connect and send (the client has one peer and little to say), each bounded
// in time; reads only when poll has reported data; the line splitter bounds what an
// unended message holds.
#include "client/net/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace client {

namespace {

constexpr std::size_t READ_CHUNK = 4096;
// How long a connect, or a send to a server that has stopped reading, may take before
// the connection counts as failed or lost.
constexpr int SEND_WAIT_SECONDS = 10;

}  // namespace

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), input_(std::move(other.input_)) {
  other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    input_ = std::move(other.input_);
    other.fd_ = -1;
  }
  return *this;
}

bool Connection::open(const std::string& host, int port, std::string& error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot find " + host + ": " + ::gai_strerror(status);
    return false;
  }
  error = "cannot connect to " + host + " port " + service;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    const timeval wait{SEND_WAIT_SECONDS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);  // bounds connect too
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd_ = fd;
      break;
    }
    error += std::string(": ") + (errno == EINPROGRESS ? "no answer within " +
                                                             std::to_string(SEND_WAIT_SECONDS) +
                                                             " seconds"
                                                       : std::strerror(errno));
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (fd_ >= 0) error.clear();
  return fd_ >= 0;
}

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd_ >= 0;
}

bool Connection::read_available() {
  if (fd_ < 0) return false;
  char buffer[READ_CHUNK];
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  input_.add(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

}  // namespace client
