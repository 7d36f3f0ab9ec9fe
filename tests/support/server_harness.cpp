// Implementation of the end-to-end harness. Everything waits with explicit, short
// bounds so a broken server fails a test instead of hanging it.
#include "support/server_harness.h"

#include "support/private_network.h"
#include "support/websocket_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long a daemon may take to end after SIGTERM before it is killed (sanitizer
// builds check for leaks on the way out, which takes a while with many sockets).
constexpr auto STOP_LIMIT = 20s;

// The log_path a sanitizer was given through its options variable, or empty.
std::string sanitizer_log_path(const char* variable) {
  // Options are split at colons or spaces. With "halt_on_error=1:log_path=/tmp/asan" the key is
  // found at 16, the character at 15 is a colon, and the value is read from 25 to the end:
  // "/tmp/asan".
  const char* options = std::getenv(variable);
  if (options == nullptr) return {};
  const std::string text = options;
  const std::string key = "log_path=";
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    // The key counts only at the start of an option, so a longer option name that merely ends in
    // "log_path=" is passed over.
    if (at == 0 || text[at - 1] == ':' || text[at - 1] == ' ') {
      const std::size_t from = at + key.size();
      // For the last option find_first_of gives npos; npos minus `from` is still longer than what
      // remains, so substr takes the rest of the text.
      return text.substr(from, text.find_first_of(": ", from) - from);
    }
    at += key.size();
  }
  return {};
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sanitizer reports written by process `pid` (the runtimes name them <log_path>.<pid>).
std::string sanitizer_reports(pid_t pid) {
  std::string found;
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const std::string base = sanitizer_log_path(variable);
    // Without a log_path the runtime writes its report to stderr, so there is no file to look for
    // under this variable.
    if (base.empty()) continue;
    const std::string file = base + "." + std::to_string(pid);
    if (std::filesystem::exists(file)) found += file + ":\n" + read_whole(file);
  }
  return found;
}

}  // namespace

bool isolate_network() {
  // The static runs the setup once per process and keeps the answer. The failure below is added on
  // every call, so each test that needs the network fails, not just the first.
  static const bool isolated = [] {
    // The daemon re-parents to us, so stop() can reap it and see its status.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    return test_support::enter_private_network().empty();
  }();
  if (!isolated) {
    ADD_FAILURE() << "no private network for the server: " << test_support::enter_private_network();
  }
  return isolated;
}

ServerProcess::ServerProcess() {
  if (!isolate_network()) return;  // no directory: start() refuses to run anything
  // mkdtemp writes the generated name over the X's, so this has to be a writable array. If it
  // fails, dir_ stays empty and start() refuses just as it does without a network.
  char path[] = "/tmp/lineblox-e2e-XXXXXX";
  if (::mkdtemp(path) != nullptr) dir_ = path;
}

ServerProcess::~ServerProcess() {
  // stop() sets daemon_pid_ back to -1, so this branch is for a daemon the test never stopped.
  // daemon_running() also reaps, which is why ended_ holds the wait status in the else branch.
  if (daemon_pid_ > 0) {
    if (daemon_running()) {
      stop();
    } else {
      ADD_FAILURE() << "the server ended before the test stopped it";
      expect_clean_end(ended_);
    }
  }
  // Removal comes last because the clean-end checks read game.pid and game.log from this
  // directory. Setting the variable keeps the directory for a look after the run.
  if (!dir_.empty() && std::getenv("LINEBLOX_KEEP_TEST_DIRS") == nullptr) {
    // The overload taking an error_code reports trouble there instead of throwing, which would end
    // the process from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

void ServerProcess::write_file(const std::string& name, const std::string& content) const {
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before this returns.
  std::ofstream(path(name), std::ios::binary) << content;
}

std::string ServerProcess::read_file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ServerProcess::file_exists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

// Forks, lets the child set itself up and exec the server, collects the child's stdout until end
// of file or 5 s, then reaps it. A status of 0 means the foreground process handed over to a
// daemon, whose pid is then read from game.pid.
ServerProcess::Started ServerProcess::start(const std::vector<std::string>& env) {
  Started result;
  if (dir_.empty()) {
    ADD_FAILURE() << "no scratch directory in a private network: nothing started";
    return result;
  }
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    // Setup failures show up in Started::status: 127 for chdir or exec, 126 for the descriptor
    // limit, 125 for the machine name. _exit keeps the child from running the test process's exit
    // handlers and flushing its copied stdio buffers.
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    if (descriptor_limit_ && ::setrlimit(RLIMIT_NOFILE, &*descriptor_limit_) != 0) ::_exit(126);
    // Unsharing after the fork confines the new name to the child and the server it becomes; the
    // test process keeps its own.
    if (!machine_name_.empty() &&
        (::unshare(CLONE_NEWUTS) != 0 ||
         ::sethostname(machine_name_.data(), machine_name_.size()) != 0)) {
      ::_exit(125);
    }
    ::setenv("HOSTNAME", "lineblox.local", 1);
    // "NAME=value" sets a variable and a bare "NAME" removes it. This runs after the HOSTNAME
    // default, so a bare "HOSTNAME" starts the server without one. The split is at the first '=',
    // so values may contain more of them.
    for (const std::string& setting : env) {
      const auto eq = setting.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(setting.c_str());
      } else {
        ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
      }
    }
    ::execl(SERVER_BINARY, "server", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // The daemon closes its copy of stdout at once, so end of file comes promptly.
  pollfd p{out_pipe[0], POLLIN, 0};
  const auto deadline = Clock::now() + 5s;
  char buffer[512];
  while (Clock::now() < deadline) {
    // The wait is cut into 100 ms slices so the deadline is looked at again even when nothing
    // arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    // End of file needs every copy of the write end closed, which is why the parent closed its own
    // before this loop.
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string reports = sanitizer_reports(child);
  EXPECT_EQ(reports, "") << "the foreground server process left sanitizer reports";

  if (result.status == 0) {
    const auto pid_deadline = Clock::now() + 5s;
    // An empty pid file counts as not written yet. If the time runs out, daemon_pid_ is left unset
    // and start_ok() turns that into a failure.
    while (Clock::now() < pid_deadline) {
      const std::string text = read_file("game.pid");
      if (!text.empty()) {
        daemon_pid_ = static_cast<pid_t>(std::atoi(text.c_str()));
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  return result;
}

void ServerProcess::start_ok() {
  const Started started = start();
  // A failed ASSERT leaves just this function; the calling test goes on unless it checks for a
  // fatal failure itself.
  ASSERT_EQ(started.status, 0) << started.out;
  ASSERT_GT(daemon_pid_, 0) << "no pid file";
}

// With WNOHANG this polls, with 0 it blocks. The kernel hands out an exit status once, so it is
// saved in ended_ and reaped_ answers later calls; a second waitpid would fail and make an ended
// daemon look alive.
bool ServerProcess::reap(int options) {
  if (reaped_) return true;
  int status = 0;
  if (::waitpid(daemon_pid_, &status, options) != daemon_pid_) return false;
  ended_ = status;
  reaped_ = true;
  return true;
}

// Asking may reap the daemon, so this is not const and a false answer can leave its status in
// ended_.
bool ServerProcess::daemon_running() { return daemon_pid_ > 0 && !reap(WNOHANG); }

bool ServerProcess::hold() {
  if (!daemon_running() || ::kill(daemon_pid_, SIGSTOP) != 0) {
    ADD_FAILURE() << "the server could not be sent SIGSTOP";
    return false;
  }
  // The daemon is our child by re-parenting, so its stop is reported to us.
  int status = 0;
  // WUNTRACED makes waitpid return for a stop as well as for an end, so the status has to be told
  // apart below.
  if (::waitpid(daemon_pid_, &status, WUNTRACED) != daemon_pid_) {
    ADD_FAILURE() << "the server's stop was not reported";
    return false;
  }
  if (!WIFSTOPPED(status)) {
    // This waitpid has already consumed the exit status, so it is recorded here the way reap()
    // would have done it.
    ended_ = status;  // it ended instead; stop() reports that
    reaped_ = true;
    ADD_FAILURE() << "the server ended instead of stopping (wait status " << status << ")";
    return false;
  }
  return true;
}

// Does not wait for the daemon to run again. A held daemon must be released before stop(): SIGTERM
// stays pending while a process is stopped, so stop() would run into its limit and kill it.
bool ServerProcess::release() {
  if (::kill(daemon_pid_, SIGCONT) != 0) {
    ADD_FAILURE() << "the server could not be sent SIGCONT";
    return false;
  }
  return true;
}

int ServerProcess::stop(int signal_number) {
  if (daemon_pid_ <= 0) return -1;
  if (!daemon_running()) {
    ADD_FAILURE() << "the server ended before it was asked to";
  } else {
    ::kill(daemon_pid_, signal_number);
    const auto deadline = Clock::now() + STOP_LIMIT;
    while (!reap(WNOHANG) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Tests the flag and not the clock, since the daemon may have been reaped on the very last
    // try.
    if (!reaped_) {
      ADD_FAILURE() << "the server did not end on signal " << signal_number << "; killed";
      ::kill(daemon_pid_, SIGKILL);
      // A blocking wait is fine here because SIGKILL cannot be caught or ignored.
      reap(0);
    }
  }
  const int status = ended_;
  // Has to run before daemon_pid_ is reset, because the sanitizer report is looked up by that pid.
  // The resets then allow another start() on this object and keep the destructor from checking the
  // same daemon twice.
  expect_clean_end(status);
  daemon_pid_ = -1;
  reaped_ = false;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A clean end: exit status 0, the pid file gone, no sanitizer report from the daemon,
// and no failed wait logged for the signal that asked it to go.
void ServerProcess::expect_clean_end(int status) {
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the server's end: "
      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status)));
  EXPECT_FALSE(file_exists("game.pid")) << "the server left its pid file";
  EXPECT_EQ(sanitizer_reports(daemon_pid_), "") << "the server left sanitizer reports";
  // A missing log reads as empty and passes this check.
  EXPECT_EQ(read_file("game.log").find("Select error"), std::string::npos)
      << "the server logged a failed wait";
}

// Looks at least once, even with a limit of zero. The whole log is read each time, so text written
// before the call matches too.
bool ServerProcess::wait_for_log(const std::string& text, Millis limit) const {
  const auto deadline = Clock::now() + limit;
  do {
    if (read_file("game.log").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return false;
}

// With seed 4F (79) and key "618", 'b' (98) gives (79 + 98) % 255 = 177, XOR 54 = 135, written
// "87"; 'r' (114) then gives 135 + 114 = 249, XOR 49 = 200, "C8". The line so far is "4F87C8".
// key_digits must not be empty, as its size is a divisor.
std::string encode_login(const std::string& text, int seed, const std::string& key_digits) {
  std::string line;
  char pair[3];
  std::snprintf(pair, sizeof pair, "%02X", seed & 0xff);
  line += pair;
  int prev = seed & 0xff;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, bytes above 127 would be negative where char is signed and spoil the sum.
    const int c = static_cast<unsigned char>(text[i]);
    const int digit = key_digits[i % key_digits.size()] - '0';
    const int encoded = ((prev + c) % 255) ^ (48 + digit);
    std::snprintf(pair, sizeof pair, "%02X", encoded & 0xff);
    line += pair;
    prev = encoded;
  }
  return line;
}

TestClient::~TestClient() { close(); }

TestClient::TestClient(TestClient&& other) noexcept
    : nick(std::move(other.nick)),
      entry(std::move(other.entry)),
      leftover(std::move(other.leftover)),
      fd_(other.fd_),
      web_(std::move(other.web_)) {
  // Otherwise both objects would close the same descriptor, the second time perhaps after its
  // number had been reused.
  other.fd_ = -1;
}

bool TestClient::connect(int port) { return connect_from("", port); }

bool TestClient::connect_from(const std::string& source_address, int port) {
  // Drops an earlier connection and its WebSocket first, so one client object can connect
  // repeatedly.
  close();
  if (!isolate_network()) return false;
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The source port stays 0, so the kernel picks one. With no source address the bind is skipped
  // and the kernel chooses both.
  if (!source_address.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source_address.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close();
      return false;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close();
    return false;
  }
  return true;
}

bool TestClient::connect_web(const std::string& source_address, const std::string& fields,
                             const std::string& path, int port) {
  if (!connect_from(source_address, port)) return false;
  send_socket_bytes(upgrade_request(path, fields));
  // The answer's head, read byte by byte so no frame after it is taken with it.
  std::string head;
  const auto deadline = Clock::now() + 3000ms;
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    char byte = 0;
    // The remaining time is tested before poll because a negative timeout would make it wait
    // forever.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
        ::recv(fd_, &byte, 1, 0) != 1) {
      // What arrived of the answer goes to leftover so a test can inspect it. The socket stays
      // open on this path and on a refused upgrade, so the test can also wait for the server to
      // close it.
      leftover = head;
      return false;
    }
    head += byte;
  }
  // Searching backwards from position 0 is a starts-with test. The accept value is compared with
  // one constant, so the request has to carry the key that belongs to it.
  if (head.rfind("HTTP/1.1 101 ", 0) != 0 ||
      head.find(std::string("Sec-WebSocket-Accept: ") + SAMPLE_WEBSOCKET_ACCEPT + "\r\n") ==
          std::string::npos) {
    leftover = head;
    return false;
  }
  // From here on send_raw() and take_bytes() go through the link; until now web_ was null and
  // bytes travelled as they are.
  web_ = std::make_unique<WebSocketLink>(fd_);
  return true;
}

// May be called repeatedly. leftover is untouched, so messages received before the close can still
// be read.
void TestClient::close() {
  web_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TestClient::take_bytes(const char* bytes, std::size_t length) {
  if (web_) {
    web_->receive(std::string_view(bytes, length), leftover);
  } else {
    leftover.append(bytes, length);
  }
}

void TestClient::send_raw(const std::string& bytes) const {
  if (web_) {
    web_->send(bytes);
    return;
  }
  send_socket_bytes(bytes);
}

// send may accept part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE that would end the test process; on an error the rest is dropped and
// nothing is reported.
void TestClient::send_socket_bytes(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// False covers a timeout, an error and the end of the stream alike. True means bytes were read,
// not that a whole message is in leftover.
bool TestClient::fill(Millis limit) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  take_bytes(buffer, static_cast<std::size_t>(n));
  return true;
}

// Buffered data is looked at before the socket, so messages already received are returned even
// after the connection has ended. A leftover of "a", FF, "b" yields "a" and keeps "b".
std::optional<std::string> TestClient::read_message(Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto at = leftover.find(FF); at != std::string::npos) {
      std::string message = leftover.substr(0, at);
      leftover.erase(0, at + 1);
      return message;
    }
    // Recomputing the time left keeps bytes that trickle in from stretching the limit.
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

// Takes from the same leftover as read_message(), differing just in the terminator, so the two can
// be mixed on one connection.
std::optional<std::string> TestClient::read_plain_line(Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto at = leftover.find('\n'); at != std::string::npos) {
      std::string line = leftover.substr(0, at);
      leftover.erase(0, at + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

// The quiet time starts anew after each message, so it does not bound the whole call.
std::vector<std::string> TestClient::drain(Millis quiet) {
  std::vector<std::string> messages;
  while (auto message = read_message(quiet)) messages.push_back(*message);
  return messages;
}

// The match is exact and is itself consumed; whatever follows it stays in leftover. On a timeout
// the messages collected so far are discarded.
std::optional<std::vector<std::string>> TestClient::read_until(const std::string& message,
                                                               Millis limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<std::string> before;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto got = read_message(left);
    if (!got) return std::nullopt;
    if (*got == message) return before;
    before.push_back(std::move(*got));
  }
}

bool TestClient::wait_closed(Millis limit) {
  const auto deadline = Clock::now() + limit;
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A reset connection counts as closed just like an orderly end.
    if (n <= 0) {
      // The WebSocket stays for a look at the close code; only the socket goes.
      ::close(fd_);
      // Keeps a later close() from closing this number again once something else uses it.
      fd_ = -1;
      return true;
    }
    take_bytes(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Compares sizes, so bytes buffered before the call do not count. It reads on after a successful
// fill() because WebSocket traffic may add nothing to leftover. A connection that ends without
// sending counts as silent.
bool TestClient::silent(Millis limit) {
  const std::size_t before = leftover.size();
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!fill(left)) break;
  }
  return leftover.size() == before;
}

// The ping carries `nick`, so login() must have set it first.
std::optional<std::vector<std::string>> TestClient::ping(Millis limit) {
  if (fd_ < 0) return std::nullopt;
  send(ping_line(nick));
  return read_until(PONG, limit);
}

int TestClient::login(const std::string& nick, const std::string& version) {
  this->nick = nick;
  send_raw(encode_login("brikkastart " + nick + " " + version) + FF);
  const auto deadline = Clock::now() + 3s;
  while (Clock::now() < deadline) {
    // Each read gets a fresh 3 s, so the call can last longer than the deadline suggests. Other
    // messages are skipped and lost to the caller.
    auto message = read_message(3s);
    if (!message) return 0;
    // The prefix is 10 characters long, so "playernum 3" is parsed from the "3".
    if (message->rfind("playernum ", 0) == 0) return std::atoi(message->c_str() + 10);
    if (message->rfind("noconnecting", 0) == 0) return 0;
  }
  return 0;
}

int TestClient::join(const std::string& nick, const std::string& team) {
  const int number = login(nick);
  if (number == 0) return 0;
  send("team " + std::to_string(number) + " " + team);
  entry.clear();
  // Stops before the channel name, so the greeting of whichever channel the player lands in is
  // accepted.
  const std::string greeting_start = std::string("pline 0 \x0c") + nick + "\x04 \x0chas joined channel #";
  for (;;) {
    auto message = read_message(3s);
    if (!message) return 0;
    // Stored before the comparison, so the greeting itself is the last element of `entry`. The 3 s
    // limit applies to each message, not to the whole entry.
    entry.push_back(*message);
    if (message->rfind(greeting_start, 0) == 0) return number;
  }
}

std::string ping_line(const std::string& nick) { return "gmsg <" + nick + "> t"; }

// The text up to '#' must stay the same as the prefix join() waits for.
std::string greeting(const std::string& nick, const std::string& channel) {
  return std::string("pline 0 \x0c") + nick + "\x04 \x0chas joined channel #" + channel;
}

}  // namespace e2e
