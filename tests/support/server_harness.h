// End-to-end test support: a built server started in a scratch directory of its own
// and in the test process's own network namespace (no namespace, no test: the host's
// ports are never used), ended by SIGTERM and checked for a clean end, and a client that
// speaks the game protocol over TCP.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/websocket_link.h"

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

constexpr int GAME_PORT = 31457;
constexpr char FF = '\xff';

// Isolates this test process's network (once per process) and makes it the reaper of
// the daemons it starts. False, with a test failure naming the reason, when it cannot.
bool isolate_network();

// Every daemon this starts must end through stop(): the destructor stops one still
// running, and a daemon that ended on its own, had to be killed, ended with a status
// other than 0, left its pid file or left a sanitizer report fails the test.
class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write_file(const std::string& name, const std::string& content) const;
  std::string read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;

  // Runs the server binary in the scratch directory with a dotted HOSTNAME (unless
  // `env` overrides it) and waits for the foreground process. On status 0 it also
  // waits for the daemon's pid file.
  struct Started {
    int status = -1;
    std::string out;
  };
  Started start(const std::vector<std::string>& env = {});
  // A successful start, asserted.
  void start_ok();
  // SIGTERM (or the signal given) and wait for the daemon to end; returns its exit
  // status (-1 when it had to be killed). Records a test failure unless the end was
  // clean (see the class).
  int stop(int signal_number = SIGTERM);
  pid_t daemon_pid() const { return daemon_pid_; }
  bool daemon_running();
  // SIGSTOP, returning once the daemon is stopped: a kill() that has returned only
  // asks, and a daemon woken from its wait may still take the events ready by then.
  // False, with a test failure, when it did not stop.
  bool hold();
  // SIGCONT after hold().
  bool release();

  // For the next start: the descriptor limits the server starts with.
  void set_descriptor_limit(rlim_t soft, rlim_t hard) { descriptor_limit_ = rlimit{soft, hard}; }
  // For the next start: the machine's own name as the server sees it (a private UTS
  // namespace for the server alone).
  void set_machine_name(const std::string& name) { machine_name_ = name; }

  // Waits until game.log contains `text` (bounded).
  bool wait_for_log(const std::string& text, Millis limit = 3000ms) const;

 private:
  // Reaps the daemon if it has ended; true when it has (its status is then in `ended_`).
  bool reap(int options);
  void expect_clean_end(int status);

  std::string dir_;
  pid_t daemon_pid_ = -1;
  int ended_ = 0;          // wait status of a daemon reaped before stop() asked for it
  bool reaped_ = false;
  std::optional<rlimit> descriptor_limit_;
  std::string machine_name_;
};

// The login line a game client sends: seed, then each byte of the text scrambled with
// the byte before it and a repeating key of decimal digits.
std::string encode_login(const std::string& text, int seed = 0x4f,
                         const std::string& key_digits = "618");

class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(TestClient&& other) noexcept;
  TestClient& operator=(TestClient&&) = delete;
  TestClient(const TestClient&) = delete;

  bool connect(int port = GAME_PORT);
  // Connects from another loopback address (say 127.0.0.77), one no hosts file names.
  bool connect_from(const std::string& source_address, int port = GAME_PORT);
  // Connects to the web port and opens a WebSocket at `path` (the fields given, each
  // ending in "\r\n", added to the request); from then on every message and line of
  // this client travels in binary messages, one per send. False unless the server
  // answered the upgrade with the right accept value.
  bool connect_web(const std::string& source_address = "", const std::string& fields = "",
                   const std::string& path = "/play", int port = 31458);
  // The WebSocket of a client that connected through connect_web, or null.
  WebSocketLink* web() const { return web_.get(); }
  void close();
  int fd() const { return fd_; }

  // Bytes as they are on the socket, past any WebSocket.
  void send_socket_bytes(const std::string& bytes) const;
  // A game text: written as it is on TCP, in one binary message on a WebSocket.
  void send_raw(const std::string& bytes) const;
  // A game message: the text and its closing 0xFF.
  void send(const std::string& message) const { send_raw(message + FF); }

  // The next message up to its 0xFF (without it), or nothing within the limit.
  std::optional<std::string> read_message(Millis limit = 2000ms);
  // The next "\n"-terminated line (without it), for the plain query answers.
  std::optional<std::string> read_plain_line(Millis limit = 2000ms);
  // Messages until none arrives within `quiet`. Only for a client that cannot ping
  // (see support/table.h): everywhere else a barrier says the same without the wait.
  std::vector<std::string> drain(Millis quiet = 200ms);
  // Reads messages until one equals `message`; the ones before it are returned.
  std::optional<std::vector<std::string>> read_until(const std::string& message,
                                                     Millis limit = 2000ms);
  // True when the server closes the connection within the limit (bytes before the
  // close are kept in `leftover`); the descriptor is closed once the end is seen.
  bool wait_closed(Millis limit = 2000ms);
  // True when nothing at all arrives within the limit. Like drain(), only where no
  // barrier can be built.
  bool silent(Millis limit = 300ms);

  // The barrier of a player in a channel: sends the ping "gmsg <nick> t" and returns
  // the messages received before its "gmsg * PONG"; nothing when no answer comes.
  std::optional<std::vector<std::string>> ping(Millis limit = 3000ms);

  // Logs in with an encoded login line; returns the "playernum" number or 0.
  int login(const std::string& nick, const std::string& version = "1.13");
  // Logs in and states the team; returns the player number (0 on failure). The
  // messages received after the team statement up to the greeting are in `entry`.
  int join(const std::string& nick, const std::string& team = "");

  std::string nick;                // as given to the last login()
  std::vector<std::string> entry;  // messages seen while entering the channel
  std::string leftover;            // bytes received but not yet taken

 private:
  bool fill(Millis limit);
  // Bytes read from the socket: on a WebSocket what its messages carry.
  void take_bytes(const char* bytes, std::size_t length);
  int fd_ = -1;
  std::unique_ptr<WebSocketLink> web_;
};

// A player's ping and the server's answer to its sender alone (while the channel's
// pingintercept is on, as it is by default).
std::string ping_line(const std::string& nick);
constexpr char PONG[] = "gmsg * PONG";

// "pline 0 <byte 12><nick><byte 4> <byte 12>has joined channel #<channel>"
std::string greeting(const std::string& nick, const std::string& channel = "lineblox");

}  // namespace e2e
