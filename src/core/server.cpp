// Start-up, the main loop and dispatch. Signal handlers only note requests; the
// shutdown (SIGTERM, SIGINT) and the configuration reload (SIGHUP) run at the top of
// the next pass, so they never land in the middle of a half-handled line.
#include "core/server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "channel/departure.h"
#include "channel/timers.h"
#include "config/file_replace.h"
#include "config/game_conf.h"
#include "config/game_secure.h"
#include "config/settings.h"
#include "config/winlist.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/signals.h"
#include "game/relay.h"
#include "login/admission.h"
#include "login/channel_entry.h"
#include "login/prelogin.h"
#include "net/listener.h"
#include "net/socket_table.h"

namespace {

std::time_t last_tick = 0;

// SIGINT ends the server the same way and is logged with the same entry, the one
// that log readers know as the shutdown.
constexpr const char* LOG_TERM = "Got TERM Signal - Quitting\n";
constexpr const char* LOG_RELOADED = "Got HUP Signal - Read %s and %s again\n";
constexpr const char* LOG_RELOAD_NO_CONF =
    "Got HUP Signal - No game configuration found, read %s again\n";
constexpr const char* LOG_LEFTOVER_REMOVED = "Removed leftover temporary file %s\n";
constexpr const char* BANNER_HEAD = "\nLineblox for Linux V";
constexpr const char* BANNER_TAIL = "\n---------------------------------\n";

Outcome handle_listener(Client& listener, std::string&) {
  admit_connection(listener);
  return Outcome::Kept;
}

using StateHandler = Outcome (*)(Client&, std::string&);

// Indexed by ClientState.
constexpr StateHandler STATE_HANDLERS[] = {
    nullptr, handle_listener, handle_init_line, handle_team_line, handle_channel_line,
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

void write_pid_file() {
  std::FILE* file = std::fopen(server_settings.pidfile.c_str(), "w");
  if (file == nullptr) {
    log_msg(0, "ERROR: Could not write to PID file %s\n", server_settings.pidfile.c_str());
    return;
  }
  std::fprintf(file, "%d", static_cast<int>(::getpid()));
  std::fclose(file);
  log_msg(9, "Wrote PID to file %s\n", server_settings.pidfile.c_str());
}

}  // namespace

void fatal_exit(const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  for (const auto& channel : channel_list) {
    for (const auto& member : channel->members) kill_socket(member->fd);
  }
  std::exit(1);
}

void open_game_port() {
  auto listener = std::make_unique<Client>();
  std::uint32_t address = 0;
  if (const char* failure = own_address(address)) fatal_exit(failure);
  listener->address = address;
  std::string host;
  if (const char* failure = own_host_name(host)) fatal_exit(failure);
  listener->host = host.substr(0, HOST_MAX);
  listener->nick = "(telnet)";
  listener->state = STATE_LISTENER;

  int port = TELNET_PORT;
  const int fd = open_listener(port, server_settings.bindip);
  if (fd == NO_SOCKET) fatal_exit(NO_SOCKET_TEXT);
  if (fd < 0) {
    std::printf("Couldn't find telnet port %d. (Lineblox already running?)\n", TELNET_PORT);
    std::fflush(stdout);
    log_msg(0, "Couldn't find telnet port %d.\n", TELNET_PORT);
    std::exit(1);
  }
  listener->port = port;
  listener->fd = fd;
  link_listener(std::move(listener));
  log_msg(3, "Listening at telnet port %d, on socket %d, bound to %s\n", port, fd,
          server_settings.bindip.c_str());
}

void dispatch_line(int fd, std::string& line) {
  Client* client = find_client_by_fd(fd);
  if (client == nullptr) return;
  client->idle_left = client->play_state == PLAY_ACTIVE ? server_settings.timeout_ingame
                                                        : server_settings.timeout_outgame;
  const unsigned state = client->state;
  if (state < 1 || state >= std::size(STATE_HANDLERS)) {
    log_msg(0, "Internal Error - Untrapped Network activity. (BIG ERROR)\n");
    return;
  }
  STATE_HANDLERS[state](*client, line);
}

void socket_closed(int fd) {
  Client* client = find_client_by_fd(fd);
  if (client != nullptr && client->channel != nullptr) {
    kill_socket(fd);
    remove_client(*client);
    return;
  }
  log_msg(3, "Socket(%d): EOF on unknown socket\n", fd);
  kill_socket(fd);
}

void remove_pid_file() {
  std::remove(server_settings.pidfile.c_str());
  log_msg(9, "Removed PID file %s\n", server_settings.pidfile.c_str());
}

void reload_configuration() {
  const bool conf_read = read_game_conf() == 0;
  if (read_game_secure() < 0) write_game_secure();
  if (conf_read) {
    log_msg(1, LOG_RELOADED, GAME_CONF_FILE, GAME_SECURE_FILE);
  } else {
    log_msg(1, LOG_RELOAD_NO_CONF, GAME_SECURE_FILE);
  }
}

void shutdown_server() {
  log_msg(1, "%s", LOG_TERM);
  for (auto channel_it = channel_list.begin(); channel_it != channel_list.end();) {
    Channel& channel = **channel_it++;  // the removal may delete this channel
    for (auto member_it = channel.members.begin(); member_it != channel.members.end();) {
      Client& member = **member_it++;
      const bool last = member_it == channel.members.end();
      kill_socket(member.fd);
      remove_client(member);
      if (last) break;  // the channel may be gone with its last member
    }
  }
  write_winlist();
  remove_pid_file();
  std::exit(0);
}

void run_pass() {
  begin_pass();
  const std::time_t now = now_seconds();
  if (now >= last_tick + 1) {
    run_timers();
    last_tick = now;
  }

  ConnectionGate& gate = connection_gate;
  gate.descriptors.resume_if_due();
  const int wait_ms = std::min(gate.descriptors.wait_bound_ms(), gate.resolver.wait_bound_ms());
  if (!wait_for_ready(wait_ms) && !signal_request_waiting()) {
    log_msg(4, "Select error - Whatever the hell that is supposed to be..\n");
  }
  // Lookups that ended (or ran out of time) admit their connections first.
  gate.resolver.process(take_external_events());
  admit_resolved();
  // One line from each ready socket, newest first: a socket's further lines wait for
  // the next pass, so a client that floods holds nobody else back.
  std::string line;
  for (const int fd : ready_sockets()) {
    switch (take_line(fd, line)) {
      case Take::Line:
      case Take::Listener:
        dispatch_line(fd, line);
        break;
      case Take::Closed:
        log_msg(9, "Close Socket\n");
        socket_closed(fd);
        break;
      case Take::Nothing:
        break;
    }
  }
  end_pass();
  free_departed_clients();
}

void run_server(bool foreground) {
  log_banner();
  reset_world();

  // SIGINT ends the server like SIGTERM, in the foreground (Ctrl-C, a supervisor) and
  // in the background alike.
  install_signal_handlers();
  raise_descriptor_limit();

  if (const char* failure = load_settings()) fatal_exit(failure);
  reset_socket_table();
  open_game_port();
  remove_rewrite_leftovers();
  clear_winlist();
  server_settings.op_password.clear();
  read_winlist();
  if (read_game_secure() < 0) write_game_secure();
  warn_if_game_secure_exposed();

  std::fflush(stdout);
  if (!foreground) {
    const pid_t child = ::fork();
    if (child < 0) {
      std::printf("Error: Unable to fork new process\n");
      std::fflush(stdout);
      std::exit(5);
    }
    if (child > 0) std::exit(0);

    ::setsid();
    ::close(0);
    ::close(1);
    ::close(2);
  }
  write_pid_file();
  connection_gate.descriptors.open();
  if (!connection_gate.resolver.open(std::getenv(TEST_NAME_SERVERS_VARIABLE))) {
    log_msg(0, "Resolver could not start - peers are known by their addresses\n");
  }

  last_tick = now_seconds();
  for (;;) {
    if (stop_signal() != 0) shutdown_server();
    if (take_reload_request()) reload_configuration();
    run_pass();
  }
}
