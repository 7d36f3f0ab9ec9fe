// The top of the server: start-up in its fixed order, the daemon, the main loop with
// dispatch by client state, end of file, the shutdown on SIGTERM or SIGINT and the
// reload on SIGHUP. Everything runs on one Server object, which run_server owns.
#pragma once

#include <string>

#include "channel/server.h"

constexpr int TELNET_PORT = 31457;

// Connects the handlers that lower layers reach through the Server (the command
// dispatcher behind the partyline). Every Server needs it before its first line.
void wire_handlers(Server& server);

// Prints the message and a newline on stdout, ends every member's connection, exit 1.
[[noreturn]] void fatal_exit(Server& server, const char* message);

void open_game_port(Server& server);
// The web port (web_port, 0: none) on bindip; a port that cannot be had ends the
// start-up like the game port.
void open_web_port(Server& server);
void dispatch_line(Server& server, int fd, std::string& line);
void socket_closed(Server& server, int fd);
// Ends every connection, writes the winlist and removes the pid file.
void stop_server(Server& server);
// SIGHUP: game.conf read again as /reset does, game.secure as at start-up; logged.
void reload_configuration(Server& server);
void remove_pid_file(Server& server);

// One pass of the main loop: timer tick, readiness, one line from each ready socket
// (newest first), the gathered output written, departed records freed. Tests drive
// it directly.
void run_pass(Server& server);
// The whole program: start-up, fork (unless `foreground`), then passes until SIGTERM
// or SIGINT.
[[noreturn]] void run_server(bool foreground = false);
