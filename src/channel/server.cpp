// The Server's settings, game.conf and the channels it describes.
#include "channel/server.h"

#include "core/log.h"
#include "net/static_files.h"

// Where the package puts the page (the build sets it from the install prefix).
#ifndef LINEBLOX_INSTALLED_WEB_ROOT
#define LINEBLOX_INSTALLED_WEB_ROOT "/usr/share/lineblox/web"
#endif

namespace {

constexpr char LOG_UNKNOWN_KEY[] = "%s: Unknown Identifier: %s\n";
constexpr char LOG_CONF_READ[] = "Read game configuration from %s\n";

}  // namespace

// Safe to repeat, since each call sets every value afresh from server.settings; start-up runs it
// once on the defaults and again after game.conf is read.
void apply_settings(Server& server) {
  set_log_verbosity(server.settings.verbose);
  server.sockets.set_pending_output_max(pending_output_cap(server.settings));
  WebSite& site = server.web.site;
  site.root = server.settings.web_root.empty() ? default_web_root(LINEBLOX_INSTALLED_WEB_ROOT)
                                               : server.settings.web_root;
  if (!site.trusted.parse(server.settings.web_trusted_proxies)) {
    log_msg(1, "web_trusted_proxies: not a list of IPv4 addresses (%s) - no proxy is trusted\n",
            server.settings.web_trusted_proxies.c_str());
    site.trusted.parse("");
  }
  if (!site.metrics_readers.parse(server.settings.metrics_from)) {
    log_msg(1, "metrics_from: not a list of IPv4 addresses (%s) - only %s may read /metrics\n",
            server.settings.metrics_from.c_str(), DEFAULT_METRICS_FROM);
    site.metrics_readers.parse(DEFAULT_METRICS_FROM);
  }
}

int read_game_conf(Server& server) {
  World& world = server.world;
  const auto open_section = [&world](std::string_view section_name) -> ChannelConfig& {
    // The name is cut before the lookup as well as the creation, so two sections that differ only
    // past CHANNEL_NAME_MAX characters reach the same channel.
    const std::string_view name = section_name.substr(0, CHANNEL_NAME_MAX);
    Channel* channel = world.find_channel(name);
    // An existing channel is handed back as it stands, so a section read again changes that
    // channel instead of adding a second one.
    return channel != nullptr ? *channel : world.create_preset_channel(name);
  };
  std::vector<std::string> unknown;
  // On failure this returns before apply_settings, so what was applied earlier stays in force.
  if (read_game_conf(server.settings, open_section, unknown) != 0) return -1;
  // The verbosity the file sets is in force before anything about the file is logged.
  apply_settings(server);
  for (const std::string& text : unknown) log_msg(2, LOG_UNKNOWN_KEY, GAME_CONF_FILE, text.c_str());
  log_msg(3, LOG_CONF_READ, GAME_CONF_FILE);
  return 0;
}

int write_game_conf(const Server& server) {
  // Borrowed pointers into the world's channels, used only until this call returns.
  std::vector<const ChannelConfig*> persistent;
  for (const auto& channel : server.world.channels()) {
    if (channel->persistant) persistent.push_back(channel.get());
  }
  return write_game_conf(server.settings, persistent);
}

const char* load_settings(Server& server) {
  set_default_settings(server.settings);
  // Puts the defaults in force first, because a failed read applies nothing and the log lines
  // below need a verbosity.
  apply_settings(server);
  if (read_game_conf(server) < 0) {
    log_msg(4, "No game definitions found. Creating game.conf file with defaults.\n");
    if (write_game_conf(server) < 0) return "Can't write game.conf. Check permissions!";
  }
  // Reached with either the file's values or the defaults just written, so both paths are checked.
  return validate_settings(server.settings);
}
