// The operator's settings: the ServerSettings record (one per server) with its
// channel_defaults, the per-channel ChannelSettings rules, their built-in defaults and
// the start-up checks. Only the defaults, the game.conf reader and the game.secure
// reader write it.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t OP_PASSWORD_MAX = 11;
constexpr std::size_t BINDIP_MAX = 15;
constexpr std::size_t PIDFILE_MAX = 79;
constexpr std::size_t SD_MESSAGE_MAX = 79;
constexpr std::size_t TOPIC_MAX = 30;  // a channel's topic

// Seconds a connection may stay without logging in; 0 or less: no such limit.
constexpr std::int32_t DEFAULT_LOGIN_TIMEOUT = 30;
// Connections of one address not yet logged in (lookups running included); 0 or less:
// no limit.
constexpr std::int32_t DEFAULT_MAX_PRELOGIN_PER_ADDRESS = 16;
// Bytes of output kept for a peer before it counts as not reading and is cut off. The
// largest real answer is a few KiB; smaller settings are raised to the minimum.
constexpr std::int32_t DEFAULT_MAX_PENDING_OUTPUT = 1 << 20;
constexpr std::int32_t MIN_MAX_PENDING_OUTPUT = 64 << 10;

// The web port: the page's files and players over WebSocket; 0 turns it off.
constexpr std::int32_t DEFAULT_WEB_PORT = 31458;
constexpr std::int32_t PORT_MAX = 65535;
constexpr std::size_t WEB_ROOT_MAX = 511;
constexpr std::size_t WEB_TRUSTED_PROXIES_MAX = 511;
// Who may read the web port's /metrics: IPv4 addresses separated by spaces or commas.
inline constexpr const char* DEFAULT_METRICS_FROM = "127.0.0.1";
constexpr std::size_t METRICS_FROM_MAX = 511;

// Watchers of one channel's game and of every channel together; 0 or less: none.
constexpr std::int32_t DEFAULT_MAX_WATCHERS_PER_CHANNEL = 50;
constexpr std::int32_t DEFAULT_MAX_WATCHERS = 1000;

inline constexpr const char* DEFAULT_SD_MESSAGE = "Time's up! It's SUDDEN DEATH MODE!";

struct ChannelSettings {
  std::int32_t starting_level = 1;
  std::int32_t lines_per_level = 2;
  std::int32_t level_increase = 1;
  std::int32_t lines_per_special = 1;
  std::int32_t special_added = 1;
  std::int32_t special_capacity = 18;
  std::int32_t classic_rules = 1;
  std::int32_t average_levels = 1;
  std::int32_t sd_timeout = 0;
  std::int32_t sd_lines_per_add = 1;
  std::int32_t sd_secs_between_lines = 30;
  std::string sd_message = DEFAULT_SD_MESSAGE;
  std::int32_t block_leftl = 14;
  std::int32_t block_leftz = 14;
  std::int32_t block_square = 15;
  std::int32_t block_rightl = 14;
  std::int32_t block_rightz = 14;
  std::int32_t block_halfcross = 14;
  std::int32_t block_line = 15;
  std::int32_t special_addline = 32;
  std::int32_t special_clearline = 18;
  std::int32_t special_nukefield = 1;
  std::int32_t special_randomclear = 11;
  std::int32_t special_switchfield = 3;
  std::int32_t special_clearspecial = 14;
  std::int32_t special_gravity = 1;
  std::int32_t special_quakefield = 6;
  std::int32_t special_blockbomb = 14;
  std::int32_t stripcolour = 1;
  std::int32_t serverannounce = 1;
  std::int32_t pingintercept = 1;

  bool operator==(const ChannelSettings&) const = default;
};

struct ServerSettings {
  std::string op_password;
  std::string bindip = "0.0.0.0";
  std::int32_t maxchannels = 1;
  ChannelSettings channel_defaults;
  std::int32_t timeout_ingame = 60;
  std::int32_t timeout_outgame = 1200;
  std::int32_t command_clear = 3;
  std::int32_t command_kick = 2;
  std::int32_t command_msg = 1;
  std::int32_t command_op = 1;
  std::int32_t command_winlist = 1;
  std::int32_t command_help = 1;
  std::int32_t command_list = 1;
  std::int32_t command_join = 1;
  std::int32_t command_who = 1;
  std::int32_t command_topic = 2;
  std::int32_t command_priority = 2;
  std::int32_t command_move = 2;
  std::int32_t command_set = 4;
  std::int32_t command_persistant = 3;
  std::int32_t command_save = 3;
  std::int32_t command_reset = 3;
  std::int32_t verbose = 4;  // the log's verbosity once the settings are loaded
  std::string pidfile = "game.pid";
  // Limits against peers that never log in or never read (game.conf keys written only
  // when they differ from these defaults).
  std::int32_t login_timeout = DEFAULT_LOGIN_TIMEOUT;
  std::int32_t max_prelogin_per_address = DEFAULT_MAX_PRELOGIN_PER_ADDRESS;
  std::int32_t max_pending_output = DEFAULT_MAX_PENDING_OUTPUT;
  // The web port (0: off), the directory of the page's files (empty: the page beside
  // the program when it was run from its build, else the installed one), and the
  // addresses of reverse proxies whose X-Forwarded-For names the player (empty: none).
  std::int32_t web_port = DEFAULT_WEB_PORT;
  std::string web_root;
  std::string web_trusted_proxies;
  std::string metrics_from = DEFAULT_METRICS_FROM;
  std::int32_t max_watchers_per_channel = DEFAULT_MAX_WATCHERS_PER_CHANNEL;
  std::int32_t max_watchers = DEFAULT_MAX_WATCHERS;
};

// Every field but op_password to its built-in default.
void set_default_settings(ServerSettings& settings);
// The message of the first start-up check that channel_defaults fail, or null.
const char* check_channel_defaults(const ChannelSettings& defaults);
// The message of the first start-up check that the settings fail, or null; the
// caller decides to end the process.
const char* validate_settings(const ServerSettings& settings);
// The output cap the settings ask for, raised to the minimum.
std::size_t pending_output_cap(const ServerSettings& settings);
