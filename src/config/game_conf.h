// game.conf: the reader lays the file over the settings, channel_defaults and the
// channels its sections name (found or created by the caller, who owns channels); the writer
// regenerates the whole file from memory. Both return 0 on success; the reader returns -1 when the
// file cannot be opened, the writer when the file cannot be written completely.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

inline constexpr const char* GAME_CONF_FILE = "game.conf";

// A channel as game.conf describes it: the section header and the keys a section
// sets. The channel record of the layer above is one (it adds its live state).
struct ChannelConfig {
  std::string name;
  int priority = 50;
  int maxplayers = 6;
  std::string topic;
  ChannelSettings settings;
};
// The channel a section header names (`name` as written): an existing one, or a new
// preset channel.
using SectionOpener = std::function<ChannelConfig&(std::string_view name)>;

// Reads game.conf over the settings: 0, or -1 when it cannot be read. It logs nothing:
// the lines it did not know go into `unknown` (as written) for the caller to log once
// the file's own verbosity is in force, so every entry about the file obeys it.
int read_game_conf(ServerSettings& settings, const SectionOpener& open_section,
                   std::vector<std::string>& unknown);
// Written atomically: a temporary file in the same directory renamed over the old one,
// so a failed write leaves the previous game.conf untouched.
// The persistent channels are written as sections, in the order given.
int write_game_conf(const ServerSettings& settings,
                    const std::vector<const ChannelConfig*>& persistent);
