// Scratch directory, a fresh Server and the socketpair peers of the in-process tests.
// Peers are found by the member they stand for (newest first), never by descriptor
// number: the server reuses the number of a socket it closed.
#include "unit/fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "commands/dispatch.h"
#include "core/log.h"
#include "daemon/server.h"
#include "game/relay.h"
#include "login/watcher_entry.h"
#include "net/send.h"

namespace {

// Width of a log entry's stamp and the blank after it.
constexpr std::size_t LOG_STAMP_WIDTH = 16;
constexpr std::size_t READ_CHUNK = 65536;
constexpr char TERMINATOR = '\xff';

}  // namespace

Peer::Peer(int fd, int server_fd, const Client* member, std::string nick)
    : fd_(fd), server_fd_(server_fd), member_(member), nick_(std::move(nick)) {}

Peer::~Peer() {
  socket_.reset();
  ::close(fd_);
}

void Peer::send(std::string_view bytes) {
  ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Peer::pump() {
  std::string buffer(READ_CHUNK, '\0');
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      unread_.append(buffer, 0, static_cast<std::size_t>(n));
      continue;
    }
    // A server end closed with input it never read resets the connection instead.
    if (n == 0 || errno == ECONNRESET) eof_ = true;
    return;
  }
}

std::string Peer::bytes() {
  pump();
  return std::exchange(unread_, {});
}

std::vector<std::string> Peer::messages() {
  const std::string got = bytes();
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = got.find(TERMINATOR, start)) != std::string::npos; start = at + 1) {
    out.push_back(got.substr(start, at - start));
  }
  if (start < got.size()) out.push_back(std::string(UNTERMINATED_MARK).append(got, start));
  return out;
}

bool Peer::closed() {
  pump();
  return eof_;
}

namespace {

// The handlers, as start-up wires them. The tests' passes follow each other at once, on
// the real clock: a watcher gets each pass's output in that pass (the followers'
// interval has a test of its own).
void prepare(Server& server) {
  wire_handlers(server);
  server.sockets.set_follower_interval_ms(0);
}

}  // namespace

ServerStateTest::ServerStateTest() : server(holder_.emplace()) { prepare(server); }

ServerStateTest::~ServerStateTest() { end_world(); }

void ServerStateTest::end_world() {
  for (Peer& peer : peers_) peer.socket_.reset();
  holder_.reset();
  peers_.clear();
}

void ServerStateTest::fresh_server() {
  EXPECT_EQ(server.world.check_indexes(), "");
  end_world();
  holder_.emplace();
  prepare(server);
  set_default_settings(server.settings);
  apply_settings(server);
}

void ServerStateTest::SetUp() {
  char path[] = "/tmp/lineblox-unit-XXXXXX";
  ASSERT_NE(::mkdtemp(path), nullptr);
  dir_ = path;
  old_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  set_default_settings(server.settings);
  apply_settings(server);
}

void ServerStateTest::TearDown() {
  // Whatever a test did, the world's indexes and counts still agree with its lists.
  EXPECT_EQ(server.world.check_indexes(), "");
  end_world();  // every record and socket ends here, inside the scratch directory
  std::filesystem::current_path(old_dir_);
  std::filesystem::remove_all(dir_);
}

std::string ServerStateTest::read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ServerStateTest::write_file(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

bool ServerStateTest::file_exists(const std::string& name) {
  return std::filesystem::exists(name);
}

std::vector<std::string> ServerStateTest::log_lines() {
  std::vector<std::string> out;
  const std::string log = read_file(LOG_FILE);
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    out.push_back(line.size() > LOG_STAMP_WIDTH ? line.substr(LOG_STAMP_WIDTH) : line);
    start = end;
  }
  return out;
}

int ServerStateTest::log_count(const std::string& text) {
  const std::string log = read_file(LOG_FILE);
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

Channel& ServerStateTest::channel(const std::string& name) {
  return server.world.create_channel(name);
}

Client& ServerStateTest::member(Channel& channel, const std::string& nick, int playernum,
                                MemberSpec spec) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  auto client = std::make_unique<Client>();
  client->socket = server.sockets.add(fds[0], 0);
  client->nick = nick;
  client->host = spec.host.empty() ? "host-" + nick : spec.host;
  client->version = spec.version;
  client->team = spec.team;
  client->playernum = playernum;
  client->play_state = spec.play;
  client->idle_left = spec.idle_left;
  // Linked as a new connection is, then brought to its state as a login would, so
  // the counts and indexes are the records' own.
  Client& linked = link_client(channel, std::move(client));
  set_client_state(linked, spec.state);
  peers_.emplace_back(fds[1], fds[0], &linked, nick);
  return linked;
}

Peer& ServerStateTest::connection() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  Peer& peer = peers_.emplace_back(fds[1], fds[0], nullptr, "");
  peer.socket_ = server.sockets.add(fds[0], 0);
  return peer;
}

Client* ServerStateTest::watcher(const std::string& label,
                                 std::optional<std::string> channel_name, std::uint64_t address) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  Socket socket = server.sockets.add(fds[0], 0);
  Peer& peer = peers_.emplace_back(fds[1], fds[0], nullptr, label);
  Client* admitted = admit_watcher(server, std::move(socket), address, channel_name);
  peer.member_ = admitted;
  return admitted;
}

Peer& ServerStateTest::peer(const std::string& nick) {
  for (auto it = peers_.rbegin(); it != peers_.rend(); ++it) {
    if (!it->nick_.empty() && it->nick_ == nick) return *it;
  }
  throw std::out_of_range("no member made with the nickname " + nick);
}

Peer& ServerStateTest::peer(const Client& member) {
  for (auto it = peers_.rbegin(); it != peers_.rend(); ++it) {
    if (it->member_ == &member) return *it;
  }
  throw std::out_of_range("no peer for that member");
}

void ServerStateTest::drain_all() {
  for (Peer& peer : peers_) peer.bytes();
}

Outcome ServerStateTest::run(Client& sender, const std::string& text) {
  return dispatch_command(server, sender, text);
}

Outcome ServerStateTest::say(Client& sender, std::string line) {
  return handle_channel_line(server, sender, line);
}
