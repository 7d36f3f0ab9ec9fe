// Start-up, the main loop and dispatch. Signal handlers only note requests; the
// shutdown (SIGTERM, SIGINT) and the configuration reload (SIGHUP) run at the top of
// the next pass, so they never land in the middle of a half-handled line.
#include "daemon/server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "channel/departure.h"
#include "channel/status_document.h"
#include "channel/timers.h"
#include "channel/watchers.h"
#include "config/file_replace.h"
#include "config/game_conf.h"
#include "config/game_secure.h"
#include "config/settings.h"
#include "config/winlist.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/options.h"
#include "core/signals.h"
#include "core/version.h"
#include "commands/dispatch.h"
#include "daemon/web_pages.h"
#include "game/relay.h"
#include "login/admission.h"
#include "login/channel_entry.h"
#include "login/prelogin.h"
#include "login/watcher_entry.h"
#include "login/web_admission.h"
#include "net/listener.h"
#include "net/send.h"

namespace {


// SIGINT ends the server the same way and is logged with the same entry, the one
// that log readers know as the shutdown.
constexpr const char* LOG_TERM = "Got TERM Signal - Quitting\n";
constexpr const char* LOG_RELOADED = "Got HUP Signal - Read %s and %s again\n";
constexpr const char* LOG_RELOAD_NO_CONF =
    "Got HUP Signal - No game configuration found, read %s again\n";
constexpr const char* LOG_LEFTOVER_REMOVED = "Removed leftover temporary file %s\n";
constexpr const char* BANNER_HEAD = "\nLineblox for Linux V";
constexpr const char* BANNER_TAIL = "\n---------------------------------\n";
// The game client's program, in the build tree beside the server and installed on the PATH.
constexpr std::string_view GAME_CLIENT_NAME = "lineblox";

Outcome handle_listener(Server& server, Client& listener, std::string&) {
  if (listener.socket.fd() == server.web.listen_fd) {
    admit_web_connection(server, listener);
  } else {
    admit_connection(server, listener);
  }
  return Outcome::Kept;
}

using StateHandler = Outcome (*)(Server&, Client&, std::string&);

// Indexed by ClientState; a gone client has no socket to read from.
constexpr StateHandler STATE_HANDLERS[] = {
    nullptr,             handle_listener, handle_init_line,    handle_team_line,
    handle_channel_line, nullptr,         handle_watcher_line,
};

// Serve descriptors past 1024 like the rest: take every descriptor the system allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Temporary files of a rewrite that a crash or a kill interrupted: never renamed,
// never read, and nothing else would ever remove them. Called once the game port is
// held, so no other server is at work on these files.
void remove_rewrite_leftovers() {
  for (const char* file : {GAME_CONF_FILE, WINLIST_FILE}) {
    for (const std::string& removed : remove_replacement_leftovers(file)) {
      log_msg(3, LOG_LEFTOVER_REMOVED, removed.c_str());
    }
  }
}

// The banner is the one entry of several lines; it holds nothing from outside.
void log_banner() {
  log_server_lines(0, std::string(BANNER_HEAD) + SERVER_VERSION + "." + SERVER_BUILD + BANNER_TAIL);
}

void write_pid_file(Server& server) {
  std::FILE* file = std::fopen(server.settings.pidfile.c_str(), "w");
  if (file == nullptr) {
    log_msg(0, "ERROR: Could not write to PID file %s\n", server.settings.pidfile.c_str());
    return;
  }
  std::fprintf(file, "%d", static_cast<int>(::getpid()));
  std::fclose(file);
  server.pid_file = server.settings.pidfile;
  log_msg(9, "Wrote PID to file %s\n", server.pid_file.c_str());
}

// The game client's command: its path when it sits beside this program (the build tree),
// its name otherwise (an installed system, where it is on the PATH).
std::string game_client_command() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / GAME_CLIENT_NAME;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return std::string(GAME_CLIENT_NAME);
}

// In the foreground, once the server serves: where it listens and how to play.
void print_start_text(const Server& server) {
  int port = TELNET_PORT;
  for (const auto& listener : server.world.listeners()) {
    if (listener->socket.fd() != server.web.listen_fd) port = listener->port;
  }
  const int web_port = server.web.listen_fd >= 0 ? server.web.port : 0;
  const std::string text =
      server_start_text(server.settings.bindip, port, game_client_command(), web_port);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void wire_handlers(Server& server) {
  server.slash_command = dispatch_command;
  // The page handler is the one owner of the status document's cache.
  auto status = std::make_shared<StatusDocumentCache>();
  server.web.site.pages = [&server, status](std::string_view path, std::uint64_t address) {
    return web_page(server, *status, path, address);
  };
}

void fatal_exit(Server& server, const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  for (const auto& channel : server.world.channels()) {
    for (const auto& member : channel->members()) kill_socket(member->socket);
    for (const auto& watcher : channel->watchers()) kill_socket(watcher->socket);
  }
  std::exit(1);
}

void open_game_port(Server& server) {
  auto listener = std::make_unique<Client>();
  std::uint32_t address = 0;
  if (const char* failure = own_address(address)) fatal_exit(server, failure);
  listener->address = address;
  std::string host;
  if (const char* failure = own_host_name(host)) fatal_exit(server, failure);
  listener->host = host.substr(0, HOST_MAX);
  listener->nick = "(telnet)";

  int port = TELNET_PORT;
  const int opened = open_listener(server.sockets, port, server.settings.bindip, listener->socket);
  if (opened == NO_SOCKET) fatal_exit(server, NO_SOCKET_TEXT);
  if (opened < 0) {
    std::printf("Couldn't find telnet port %d. (Lineblox already running?)\n", TELNET_PORT);
    std::fflush(stdout);
    log_msg(0, "Couldn't find telnet port %d.\n", TELNET_PORT);
    std::exit(1);
  }
  listener->port = port;
  const int fd = listener->socket.fd();
  server.world.link_listener(std::move(listener));
  log_msg(3, "Listening at telnet port %d, on socket %d, bound to %s\n", port, fd,
          server.settings.bindip.c_str());
}

void open_web_port(Server& server) {
  if (server.settings.web_port == 0) return;
  auto listener = std::make_unique<Client>();
  // The game port's listening record names the machine; the web port's is its twin.
  for (const auto& game_listener : server.world.listeners()) {
    listener->address = game_listener->address;
    listener->host = game_listener->host;
  }
  listener->nick = "(web)";
  int port = server.settings.web_port;
  const int opened = open_listener(server.sockets, port, server.settings.bindip, listener->socket);
  if (opened == NO_SOCKET) fatal_exit(server, NO_SOCKET_TEXT);
  if (opened < 0) {
    std::printf("Couldn't find web port %d. (Lineblox already running?)\n",
                server.settings.web_port);
    std::fflush(stdout);
    log_msg(0, "Couldn't find web port %d.\n", server.settings.web_port);
    std::exit(1);
  }
  listener->port = port;
  const int fd = listener->socket.fd();
  server.web.listen_fd = fd;
  server.web.port = port;
  server.world.link_listener(std::move(listener));
  log_msg(3, "Listening at web port %d, on socket %d, bound to %s\n", port, fd,
          server.settings.bindip.c_str());
}

void dispatch_line(Server& server, int fd, std::string& line) {
  Client* client = client_of(server.sockets, fd);
  if (client == nullptr) return;
  client->idle_left = client->play_state == PLAY_ACTIVE ? server.settings.timeout_ingame
                                                        : server.settings.timeout_outgame;
  const unsigned state = client->state();
  if (state >= std::size(STATE_HANDLERS) || STATE_HANDLERS[state] == nullptr) {
    log_msg(0, "Internal Error - Untrapped Network activity. (BIG ERROR)\n");
    return;
  }
  STATE_HANDLERS[state](server, *client, line);
}

void socket_closed(Server& server, int fd) {
  Client* client = client_of(server.sockets, fd);
  if (client != nullptr && client->channel() != nullptr) {
    disconnect(*client, EndReason::PeerLeft);
    return;
  }
  log_msg(3, "Socket(%d): EOF on unknown socket\n", fd);
  server.sockets.kill(fd);
}

void remove_pid_file(Server& server) {
  if (server.pid_file.empty()) return;  // none written: the path may be another's file
  std::remove(server.pid_file.c_str());
  log_msg(9, "Removed PID file %s\n", server.pid_file.c_str());
  server.pid_file.clear();
}

void reload_configuration(Server& server) {
  const bool conf_read = read_game_conf(server) == 0;
  if (read_game_secure(server.settings.op_password) < 0) write_game_secure();
  if (conf_read) {
    log_msg(1, LOG_RELOADED, GAME_CONF_FILE, GAME_SECURE_FILE);
  } else {
    log_msg(1, LOG_RELOAD_NO_CONF, GAME_SECURE_FILE);
  }
}

void stop_server(Server& server) {
  log_msg(1, "%s", LOG_TERM);
  // One last pass: every farewell is gathered, then each socket is written once and
  // shut down at its end, instead of every departure flushing every socket.
  server.sockets.begin_pass();
  const ChannelList& channels = server.world.channels();
  for (auto channel_it = channels.begin(); channel_it != channels.end();) {
    Channel& channel = **channel_it++;  // the last departure takes it out of the list
    // Watchers first and without a count line: the members' departures may delete the
    // channel, which would close the watchers as for a channel that ends.
    for (const auto& watcher : channel.watchers()) {
      kill_socket(watcher->socket, EndReason::Shutdown);
      mark_gone(*watcher);
    }
    for (const auto& member : channel.members()) disconnect(*member, EndReason::Shutdown);
  }
  server.sockets.end_pass();
  server.world.free_departed_clients();
  write_winlist(server.winlist);
  remove_pid_file(server);
}

void run_pass(Server& server) {
  const std::int64_t pass_started = now_micros();
  SocketTable& sockets = server.sockets;
  sockets.begin_pass();
  const std::time_t now = now_seconds();
  if (now >= server.last_tick + 1) {
    run_timers(server);
    server.last_tick = now;
  } else {
    tell_queued_watcher_counts(server);
  }

  ConnectionGate& gate = server.gate;
  gate.descriptors.resume_if_due();
  const int wait_ms =
      watcher_counts_queued(server)
          ? 0
          : std::min(gate.descriptors.wait_bound_ms(), gate.resolver.wait_bound_ms());
  const std::int64_t waiting_from = now_micros();
  if (!sockets.wait_for_ready(wait_ms) && !signal_request_waiting()) {
    // Odd words, kept word for word: operators' log watchers match this entry, and the
    // wait has been epoll's for a long time though the entry still says "select".
    log_msg(4, "Select error - Whatever the hell that is supposed to be..\n");
  }
  // The wait is idle time: the pass's work is what comes before it and after it.
  const std::int64_t waited_until = now_micros();
  // Lookups that ended (or ran out of time) admit their connections first.
  gate.resolver.process(sockets.take_external_events());
  admit_resolved(server);
  // One line from each ready socket, newest first: a socket's further lines wait for
  // the next pass, so a client that floods holds nobody else back.
  std::string line;
  for (const int fd : sockets.ready_sockets()) {
    // The web port's connections that are not players yet have a way of their own.
    if (serve_web_connection(server, fd)) continue;
    switch (sockets.take_line(fd, line)) {
      case Take::Line:
      case Take::Listener:
        dispatch_line(server, fd, line);
        break;
      case Take::Closed:
        log_msg(9, "Close Socket\n");
        socket_closed(server, fd);
        break;
      case Take::Nothing:
        break;
    }
  }
  expire_web_connections(server);
  sockets.end_pass();
  finish_web_answers(server);
  server.world.free_departed_clients();
  const std::int64_t work = (waiting_from - pass_started) + (now_micros() - waited_until);
  server.counters.pass_seconds.observe(static_cast<double>(work) / 1e6);
}

void run_server(bool foreground) {
  log_banner();
  // The one Server of the process, alive until exit.
  static Server server;
  wire_handlers(server);

  // SIGINT ends the server like SIGTERM, in the foreground (Ctrl-C, a supervisor) and
  // in the background alike.
  install_signal_handlers();
  raise_descriptor_limit();

  if (const char* failure = load_settings(server)) fatal_exit(server, failure);
  open_game_port(server);
  open_web_port(server);
  remove_rewrite_leftovers();
  clear_winlist(server.winlist);
  server.settings.op_password.clear();
  read_winlist(server.winlist);
  if (read_game_secure(server.settings.op_password) < 0) write_game_secure();
  warn_if_game_secure_exposed();

  std::fflush(stdout);
  // In the background the parent leaves once the child has written its pid file, so
  // whoever started the server can read the file as soon as the start returns. The
  // child says so by closing its end of the pipe (or by ending).
  int ready[2] = {-1, -1};
  if (!foreground) {
    if (::pipe2(ready, O_CLOEXEC) != 0) ready[0] = ready[1] = -1;
    const pid_t child = ::fork();
    if (child < 0) {
      std::printf("Error: Unable to fork new process\n");
      std::fflush(stdout);
      std::exit(5);
    }
    // The parent leaves without running destructors: the Server, its sockets and
    // the epoll instance they share now belong to the child.
    if (child > 0) {
      if (ready[1] >= 0) ::close(ready[1]);
      char byte = 0;
      while (ready[0] >= 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
      }
      std::_Exit(0);
    }
    if (ready[0] >= 0) ::close(ready[0]);

    ::setsid();
    // The standard descriptors lead nowhere: closed, the next sockets would take their
    // numbers, and anything written to them would reach a player.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd) {
      if (nowhere >= 0) {
        ::dup2(nowhere, fd);
      } else {
        ::close(fd);
      }
    }
    if (nowhere > 2) ::close(nowhere);
  }
  write_pid_file(server);
  if (ready[1] >= 0) ::close(ready[1]);
  server.gate.descriptors.open();
  if (!server.gate.resolver.open(std::getenv(TEST_NAME_SERVERS_VARIABLE))) {
    log_msg(0, "Resolver could not start - peers are known by their addresses\n");
  }

  if (foreground) print_start_text(server);

  server.last_tick = now_seconds();
  server.counters.started = server.last_tick;
  for (;;) {
    if (stop_signal() != 0) {
      stop_server(server);
      std::exit(0);
    }
    if (take_reload_request()) reload_configuration(server);
    run_pass(server);
  }
}
