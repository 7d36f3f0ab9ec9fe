// The server's command line seen from outside: --version and --help print and end
// without touching the directory, unknown arguments change nothing, and --foreground
// (-f) keeps the started process itself serving until SIGTERM or SIGINT ends it the
// usual way, and says where it listens. Also the start-up warning about a game.secure
// that others may read.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// The server binary started with arguments in the scratch directory of `server`, its
// standard output on a pipe. Killed and reaped on destruction if still running.
class Launched {
 public:
  Launched(const ServerProcess& server, const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(server.dir().c_str()) != 0) ::_exit(127);
      ::setenv("HOSTNAME", "lineblox.local", 1);
      std::vector<char*> argv{const_cast<char*>("server")};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(SERVER_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_fd_ = out[0];
  }
  ~Launched() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status once the process ends within the limit; nothing otherwise.
  std::optional<int> wait_exit(Millis limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        if (!WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
      }
      if (done < 0) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // Standard output up to its end (bounded): call once the process has ended.
  std::string output() {
    std::string text;
    pollfd p{out_fd_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 2000) > 0) {
      const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
};

// Waits until the pid file holds a process id (bounded); 0 when it never does.
pid_t wait_for_pid_file(const ServerProcess& server) {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    const std::string text = server.read_file("game.pid");
    if (!text.empty()) return static_cast<pid_t>(std::atoi(text.c_str()));
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// The pre-login version query, as an operator's probe would send it.
bool answers_version(TestClient& client) {
  if (!client.connect()) return false;
  client.send_raw("version\n");
  return client.read_plain_line() == "1.13.16" && client.read_plain_line() == "+OK";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CommandLine, VersionAndHelpPrintAndEndWithoutTouchingTheDirectory) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts;
  } cases[] = {
      {{"--version"}, std::string("lineblox-server ") + LINEBLOX_VERSION + "\n"},
      {{"--foreground", "--version"}, std::string("lineblox-server ") + LINEBLOX_VERSION + "\n"},
      {{"--help"}, "Usage: lineblox-server "},
      {{"unknown", "--help", "--version"}, "Usage: lineblox-server "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ServerProcess server;
    Launched launched(server, c.arguments);
    EXPECT_EQ(launched.wait_exit(), 0);
    const std::string out = launched.output();
    EXPECT_EQ(out.rfind(c.starts, 0), 0u) << out;
    if (c.starts.back() == '\n') {
      EXPECT_EQ(out, c.starts);
    }
    EXPECT_TRUE(std::filesystem::is_empty(server.dir()));
  }
}

TEST(CommandLine, UnknownArgumentsAreIgnored) {
  ServerProcess server;
  Launched launched(server, {"--verbose", "-x", "game.conf", "--foreground=no"});
  EXPECT_EQ(launched.wait_exit(), 0);  // forked into the background as usual
  EXPECT_EQ(launched.output(), "");
  const pid_t daemon = wait_for_pid_file(server);
  ASSERT_GT(daemon, 0);
  EXPECT_NE(daemon, launched.pid());
  TestClient client;
  EXPECT_TRUE(answers_version(client));
  ::kill(daemon, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);  // we are its subreaper
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In the background: the pid file is there when the start returns, the standard
// descriptors lead to /dev/null (never to a player's socket), and the pid file removed at
// the end is the one written, whatever game.conf names after a SIGHUP.
TEST(CommandLine, BackgroundServerHasItsPidFileAtOnceAndNoStandardDescriptors) {
  ServerProcess server;
  Launched launched(server, {});
  EXPECT_EQ(launched.wait_exit(), 0);
  const std::string pid_text = server.read_file("game.pid");  // no waiting
  ASSERT_FALSE(pid_text.empty()) << "the start returned before the pid file was written";
  const pid_t daemon = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  TestClient client;
  ASSERT_TRUE(answers_version(client));
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + pid_text + "/fd/" + std::to_string(fd),
                                            error),
              "/dev/null")
        << fd;
  }

  std::string conf = server.read_file("game.conf");
  const std::string pidfile_line = "\npidfile=game.pid\n";
  ASSERT_NE(conf.find(pidfile_line), std::string::npos) << conf;
  conf.replace(conf.find(pidfile_line), pidfile_line.size(), "\npidfile=other.pid\n");
  server.write_file("game.conf", conf);
  ::kill(daemon, SIGHUP);
  ASSERT_TRUE(server.wait_for_log("Got HUP Signal"));
  ::kill(daemon, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);  // we are its subreaper
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(server.file_exists("game.pid"));
  EXPECT_FALSE(server.file_exists("other.pid"));
}

TEST(CommandLine, ForegroundServesFromTheStartedProcessAndStopsOnTermOrInt) {
  const struct {
    const char* option;
    int signal;
  } cases[] = {{"--foreground", SIGTERM}, {"-f", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ServerProcess server;
    Launched launched(server, {c.option});
    ASSERT_EQ(wait_for_pid_file(server), launched.pid());
    TestClient client;
    EXPECT_TRUE(answers_version(client));
    EXPECT_FALSE(launched.wait_exit(100ms).has_value()) << "the started process must serve";
    EXPECT_NE(server.read_file("game.log").find(" Listening at telnet port 31457, on socket "),
              std::string::npos);

    ::kill(launched.pid(), c.signal);
    EXPECT_EQ(launched.wait_exit(), 0);
    EXPECT_TRUE(client.wait_closed());
    EXPECT_FALSE(server.file_exists("game.pid"));
    EXPECT_EQ(server.read_file("game.winlist").size(), 4800u);
    EXPECT_EQ(count(server.read_file("game.log"), " Got TERM Signal - Quitting\n"), 1u);
    // Where it listened and how to play, once; the client's path when it was built beside.
    const std::string out = launched.output();
    EXPECT_EQ(out.rfind("lineblox-server 1.13.16 listening on 0.0.0.0:31457 (game and queries)\n"
                        "and on 0.0.0.0:31458 (the page and its players)\n"
                        "play: ", 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("lineblox localhost NICK\n"
                              "or in a browser: http://localhost:31458/\n"
                              "Ctrl-C stops the server\n")) << out;
    EXPECT_EQ(count(out, "\n"), 5u) << out;
  }
}

TEST(CommandLine, GameSecureIsCreatedPrivateAndAReadableOneIsReportedOnceAtStartUp) {
  const std::string warning = " WARNING: game.secure is readable by other users";
  {
    ServerProcess server;
    Launched launched(server, {"-f"});
    ASSERT_GT(wait_for_pid_file(server), 0);
    struct stat status {};
    ASSERT_EQ(::stat(server.path("game.secure").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(server.read_file("game.log").find(warning), std::string::npos);
    ::kill(launched.pid(), SIGTERM);
    EXPECT_EQ(launched.wait_exit(), 0);
  }
  ServerProcess server;
  server.write_file("game.secure", "op_password=sesame\n");
  ASSERT_EQ(::chmod(server.path("game.secure").c_str(), 0644), 0);
  Launched launched(server, {"-f"});
  ASSERT_GT(wait_for_pid_file(server), 0);
  Table table;
  TestClient& client = table.enter("alice", "", 1);
  // Each /op reads game.secure again; the warning still comes once, at start-up.
  client.send("pline 1 /op sesame");
  EXPECT_EQ(table.sync(client),
            Messages{"pline 0 \x0cYour security level is now: \x14" "AUTHENTICATED OP"});
  ::kill(launched.pid(), SIGTERM);
  EXPECT_EQ(launched.wait_exit(), 0);
  EXPECT_EQ(count(server.read_file("game.log"), warning), 1u) << server.read_file("game.log");
}

}  // namespace
