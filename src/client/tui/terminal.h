// The full-screen terminal client on ncursesw: the own field large with the next piece
// and the special inventory, the other players' fields small, the partyline with an
// input line, game messages, help and winlist on keys. The terminal is restored on
// every way out: q, SIGINT, SIGTERM, a lost connection, a refusal.
#pragma once

#include <string>

namespace client {

struct TerminalOptions {
  std::string host;
  int port = 0;
  std::string nick;
  std::string team;
};

// Exit status: 0 after q, 1 when the connection fails or is lost, 2 when the server
// refuses the login, 128 + signal number after SIGINT or SIGTERM.
int run_terminal(const TerminalOptions& options);

}  // namespace client
