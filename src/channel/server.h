// The Server: one object that owns everything a running server holds. The loop, every
// handler and every test receive it; nothing of it is process-wide. Members are
// declared in the order they depend on each other: the socket table outlives every
// record that owns one of its sockets.
#pragma once

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "channel/records.h"
#include "config/game_conf.h"
#include "config/settings.h"
#include "config/winlist.h"
#include "core/counters.h"
#include "net/connection_gate.h"
#include "net/op_guard.h"
#include "net/socket_table.h"
#include "net/web_connections.h"

struct Server {
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  SocketTable sockets;
  ServerSettings settings;
  WinlistTable winlist{};
  // Accepting and looking up connections; holds the sockets of lookups still running.
  ConnectionGate gate{sockets};
  // The web port: what it serves and its connections not yet players.
  WebPort web;
  // The /op delays of addresses that failed.
  OpGuard op_guard;
  // What the metrics page reports; each site adds to its own field.
  Counters counters;
  World world{settings, counters};
  // Where partyline lines that start with '/' go: the command dispatcher, which sits
  // above the layers that relay the partyline (start-up sets it).
  using SlashCommand = Outcome (*)(Server&, Client&, std::string_view text);
  SlashCommand slash_command = nullptr;
  // When the once-a-second timers last ran.
  std::time_t last_tick = 0;
  // The pid file written at start-up, removed at the end (game.conf may name another by
  // then); empty when none was written.
  std::string pid_file;
  // Channels whose waiting "watching" line may go, by name, oldest first: a few each
  // pass (channel/watchers).
  std::deque<std::string> watcher_counts_queued;
};

// Hands the settings that lower layers enforce (log verbosity, the output cap) to
// them; called after every read of game.conf.
void apply_settings(Server& server);
// game.conf over the settings and the channels: sections find a channel by name or
// create a preset one. -1 when the file cannot be read.
int read_game_conf(Server& server);
// game.conf from the settings and the persistent channels, in list order.
int write_game_conf(const Server& server);
// Defaults, then game.conf (written when missing), then the checks: null, or the
// message of what failed (the process cannot go on without settings).
const char* load_settings(Server& server);
