// The one place where fuzz targets touch the server's state: a fresh world for every
// input (settings, channels, players, winlist, sockets) and a private scratch
// directory for the stored files the parsers read and the commands write.
#pragma once

#include <string>
#include <string_view>

#include "channel/server.h"

// Ends the targets' Server and builds a fresh one in the same place: defaults, no
// log file, no channels, no sockets, an empty winlist and no password. A reference
// taken from fuzz_server stays valid across it.
void fresh_world();
Server& fuzz_server();

// A channel of `players` logged-in members p1..pN (player 1 first in number, the
// newest member last in the list is player `players`). No member has a socket, so
// whatever is sent to them is dropped.
Channel& channel_with_players(std::string_view name, int players);
// A connection that has not logged in yet, placed in `channel` as admission would.
Client& waiting_connection(Channel& channel);
// The member of `channel` holding `playernum`; null when none does.
Client* member(Channel& channel, int playernum);

// Runs with the process inside its scratch directory (created once per process,
// removed at exit), so game.conf, game.secure, game.ban and game.winlist are
// private; the previous directory is restored on leaving the scope.
class InScratch {
 public:
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int previous_;
};

// Writes a stored file in the scratch directory (call inside InScratch).
void put_file(const char* name, std::string_view content);
