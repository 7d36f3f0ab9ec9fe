// The bot program: logs in, plays every game of its channel with the placement
// heuristic, starts games as chanop, and prints one line per game on standard output.
// Partyline lines it hears go to standard error.
#pragma once

#include <string>

namespace client {

struct BotOptions {
  std::string host;
  int port = 0;
  std::string nick;
  std::string team;
  int games = 0;  // 0: plays on
  int min_players = 2;
  int think_ms = 200;
};

// Exit status: 0 after the asked number of games, 1 when the connection is lost or
// cannot be made, 2 when the server refuses the login.
int run_bot(const BotOptions& options);

}  // namespace client
