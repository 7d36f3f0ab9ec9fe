// Game control: start, stop, pause, players lost and the winner; the winlist credit
// and the winlist message.
#pragma once

#include <string>
#include <string_view>

#include "channel/server.h"
#include "config/winlist.h"

constexpr int WIN_POINTS = 3;

void handle_startgame(Server& server, Client& client, std::string_view rest);
void handle_pause(Server& server, Client& client, std::string_view rest);
void handle_playerlost(Server& server, Client& client, std::string_view rest);
// A newcomer (after its login or a /join) meets the channel's game in progress: it
// learns who is out and every member's field, each member learns that the newcomer is
// out (it sits the game out), then "ingame" and, when paused, "pause 1".
// The watchers hear that the newcomer is out too.
void show_game_in_progress(const Client& newcomer);
// What the newcomer learns of it, to `to` (a newcomer, or a watcher on its arrival):
// who is out, every member's field, "ingame" and, when paused, "pause 1".
void show_game_to(const Channel& channel, const Client& to);

// Credits `points` (> 0; anything else changes nothing) to the row of that name (cut
// to 30, found without regard to case) and kind, adding the row when there is room.
void winlist_add(WinlistTable& table, std::string_view name, char kind, int points);
// To `only` when given, else to every player of the channel.
void send_winlist(const WinlistTable& winlist, const Channel& channel, const Client* only);
// Whole messages, closing 0xFF included.
std::string winlist_message(const WinlistTable& table);
std::string game_start_message(const ChannelSettings& settings);
