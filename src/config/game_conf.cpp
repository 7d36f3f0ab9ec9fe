// game.conf in both directions, from one table of the file's rows (comments, keys and
// where each key's value lives). The reader lays key lines over the settings,
// channel_defaults and the channels named by sections; the writer regenerates the
// whole file from memory (operator comments are not kept) and replaces it atomically.
#include "config/game_conf.h"

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "config/command_levels.h"
#include "config/conf_lines.h"
#include "config/file_replace.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/text.h"

namespace {

using SS = ServerSettings;
using CS = ChannelSettings;

// The command_* lines stand in the file where this marker stands in the table.
struct CommandLevelLines {};

// Where a key's value lives, by the type of its member: the server's settings, the
// channel settings (channel_defaults at the top of the file, the channel's own in a
// section), or the channel record itself (section keys only).
using Field = std::variant<std::monostate, CommandLevelLines, std::int32_t SS::*,
                           std::string SS::*, std::int32_t CS::*, std::string CS::*,
                           int ChannelConfig::*, std::string ChannelConfig::*>;

enum class Written {
  ALWAYS,
  // Left out while the value equals its default: the built-in one at the top of the
  // file, channel_defaults in a section.
  IF_NOT_DEFAULT,
};

struct ConfRow {
  // Lines written before the key (its comment), or on their own in a row with no key.
  // A key with a comment is followed by a blank line; a key without one is not.
  std::string_view text = {};
  std::string_view key = {};
  Field field = {};
  // Text values keep at most this many characters when read.
  std::size_t cut = 0;
  Written written = Written::ALWAYS;
  // ChannelConfig and section keys: their place in a preset channel's section (from 1), and
  // whether a section writes them always or only where the channel departs from the
  // defaults.
  int section_place = 0;
  Written in_section = Written::IF_NOT_DEFAULT;
};

constexpr ConfRow lines(std::string_view text) { return {.text = text}; }

constexpr ConfRow server_key(std::string_view key, Field field, std::string_view comment,
                             std::size_t cut = 0) {
  return {.text = comment, .key = key, .field = field, .cut = cut};
}

// Keys added after the file's layout was settled: written only when they differ from
// the built-in default, so a default game.conf keeps its bytes and an older server
// (which ignores keys it does not know) meets them only when the operator chose a value.
constexpr ConfRow later_server_key(std::string_view key, Field field, std::string_view comment,
                                   std::size_t cut = 0) {
  return {.text = comment, .key = key, .field = field, .cut = cut,
          .written = Written::IF_NOT_DEFAULT};
}

constexpr ConfRow channel_key(std::string_view key, Field field, int place,
                              std::string_view comment, std::size_t cut = 0) {
  return {.text = comment, .key = key, .field = field, .cut = cut, .section_place = place};
}

constexpr ConfRow command_level_lines() { return {.field = CommandLevelLines{}}; }

// The occurrence percentages must add up to 100, so every section spells all of them.
constexpr ConfRow percentage_key(std::string_view key, Field field, int place) {
  return {.key = key, .field = field, .section_place = place, .in_section = Written::ALWAYS};
}

// The channel record's own keys: read only inside a section, written first in every
// section (they have no defaults to compare with).
constexpr ConfRow section_key(std::string_view key, Field field, int place, std::size_t cut = 0) {
  return {.key = key, .field = field, .cut = cut, .section_place = place};
}

// game.conf from its first line to the preset channel sections, in file order: every
// comment, blank line and key the writer puts there, and every key the reader knows.
// The file's bytes are its format; change them only on purpose.
constexpr ConfRow GAME_CONF_ROWS[] = {
    lines("# Lineblox (linux) Game configuration file\n"
          "\n"
          "# This file contains configuration for Lineblox, and will be autocreated\n"
          "# with default values if it does not exist.\n"
          "# Each configuration value consists of a TAG name, followed by an equal sign\n"
          "# and a value. IE:\n"
          "#      starting_level=1\n"
          "# Any text after a # is ignored, and can be used as comments.\n"
          "\n"),
    server_key("pidfile", &SS::pidfile,
               "# pidfile [game.pid] - Where should the Process ID be written\n", PIDFILE_MAX),
    server_key("bindip", &SS::bindip,
               "# bindip [0.0.0.0] - What IP should server be bound to (0.0.0.0 means all)\n",
               BINDIP_MAX),
    server_key("maxchannels", &SS::maxchannels,
               "# maxchannels [1] - How many channels should be available on server\n"),
    server_key("timeout_ingame", &SS::timeout_ingame,
               "# timeout_ingame [60] - How many seconds of no activity during a game before "
               "timeout occurs\n"),
    server_key("timeout_outgame", &SS::timeout_outgame,
               "# timeout_outgame [1200] - How many seconds of no activity out of game before "
               "timeout occurs\n"),
    server_key("verbose", &SS::verbose,
               "# verbose [4] - How verbose the logs should be. 0=critical, 10=noisy\n"),
    later_server_key("login_timeout", &SS::login_timeout,
                     "# login_timeout [30] - Seconds a connection may take to log in. "
                     "0=no limit\n"),
    later_server_key("max_prelogin_per_address", &SS::max_prelogin_per_address,
                     "# max_prelogin_per_address [16] - Connections per address not yet logged "
                     "in. 0=no limit\n"),
    later_server_key("max_pending_output", &SS::max_pending_output,
                     "# max_pending_output [1048576] - Bytes kept for a peer that does not read "
                     "before it is cut off (at least 65536)\n"),
    later_server_key("web_port", &SS::web_port,
                     "# web_port [31458] - Port of the page and of players over WebSocket. "
                     "0=off\n"),
    later_server_key("web_root", &SS::web_root,
                     "# web_root [] - Directory of the page's files (empty: the installed "
                     "page)\n",
                     WEB_ROOT_MAX),
    later_server_key("web_trusted_proxies", &SS::web_trusted_proxies,
                     "# web_trusted_proxies [] - Addresses of reverse proxies whose "
                     "X-Forwarded-For names the player\n",
                     WEB_TRUSTED_PROXIES_MAX),
    later_server_key("metrics_from", &SS::metrics_from,
                     "# metrics_from [127.0.0.1] - Addresses that may read /metrics on the web "
                     "port\n",
                     METRICS_FROM_MAX),
    later_server_key("max_watchers_per_channel", &SS::max_watchers_per_channel,
                     "# max_watchers_per_channel [50] - Watchers of one channel's game on the "
                     "web port. 0=none\n"),
    later_server_key("max_watchers", &SS::max_watchers,
                     "# max_watchers [1000] - Watchers of every channel together. 0=none\n"),
    lines("\n"
          "######## DEFAULT SETTINGS ################\n"
          "# Settings under here will be used by default in\n"
          "# any new channels created.\n"
          "\n"),
    channel_key("serverannounce", &CS::serverannounce, 33,
                "# serverannounce [1] - Server Announces winners?\n"),
    channel_key("pingintercept", &CS::pingintercept, 34,
                "# pingintercept [1] - Intercept pings in game messages?\n"),
    channel_key("stripcolour", &CS::stripcolour, 32,
                "# stripcolour [1] - Strip colour from game messages?\n"),
    channel_key("starting_level", &CS::starting_level, 4,
                "# starting_level [1] - What level each player starts at\n"),
    channel_key("lines_per_level", &CS::lines_per_level, 5,
                "# lines_per_level [2] - How many lines to make before player level increases\n"),
    channel_key("level_increase", &CS::level_increase, 6,
                "# level_increase [1] - Number of levels to increase each time\n"),
    channel_key("lines_per_special", &CS::lines_per_special, 7,
                "# lines_per_special [1] - Lines to make to get a special block\n"),
    channel_key("special_added", &CS::special_added, 8,
                "# special_added [1] - Number of special blocks added each time\n"),
    channel_key("special_capacity", &CS::special_capacity, 9,
                "# special_capacity [18] - Capacity of Special block inventory\n"),
    channel_key("classic_rules", &CS::classic_rules, 10,
                "# classic_rules [1] - Play by classic rules?\n"),
    channel_key("average_levels", &CS::average_levels, 11,
                "# average_levels [1] - Average together all player's game level?\n"),
    channel_key("sd_timeout", &CS::sd_timeout, 12,
                "# sd_timeout [0] - Sudden death timeout. After this many secs, server will add "
                "lines. 0=disable\n"),
    channel_key("sd_lines_per_add", &CS::sd_lines_per_add, 13,
                "# sd_lines_per_add [1] - Number of lines server adds each time\n"),
    channel_key("sd_secs_between_lines", &CS::sd_secs_between_lines, 14,
                "# sd_secs_between_lines [30] - Number of secs to wait between adding each "
                "line\n"),
    // Compared exactly in a section: a message that differs only in letter case is
    // still the operator's own and must survive a save.
    channel_key("sd_message", &CS::sd_message, 15,
                "#sd_message [Time's up! It's SUDDEN DEATH MODE!] - Message to display when "
                "suddendeath triggers\n",
                SD_MESSAGE_MAX),
    lines("# command_xxxxx rules. These set permissions to /commands in the partline\n"
          "#    For all, the following apply:\n"
          "#           0 = Disable command for anyone\n"
          "#           1 = Enable anyone to use command\n"
          "#           2 = Enable command only for people who are chanop or better\n"
          "#           3 = Enable command ONLY for authenticated ops (/op)\n"
          "#    Special Case:\n"
          "#    join   4 = Can join other channels. Can't create new channel (unless authop)\n"
          "#    set    4 = Chanop can only modify settings of NON-preset channels (unless "
          "authop)\n"
          "#\n"),
    command_level_lines(),
    lines("\n\n"
          "# BLOCK OCCURANCY [Percentage value 0-100]. Must add up to 100\n"),
    percentage_key("block_leftl", &CS::block_leftl, 16),
    percentage_key("block_leftz", &CS::block_leftz, 17),
    percentage_key("block_square", &CS::block_square, 18),
    percentage_key("block_rightl", &CS::block_rightl, 19),
    percentage_key("block_rightz", &CS::block_rightz, 20),
    percentage_key("block_halfcross", &CS::block_halfcross, 21),
    percentage_key("block_line", &CS::block_line, 22),
    lines("\n\n"
          "# SPECIAL BLOCK OCCURANCY [Percentage value 0-100]. Must add up to 100\n"),
    percentage_key("special_addline", &CS::special_addline, 23),
    percentage_key("special_clearline", &CS::special_clearline, 24),
    percentage_key("special_nukefield", &CS::special_nukefield, 25),
    percentage_key("special_randomclear", &CS::special_randomclear, 26),
    percentage_key("special_switchfield", &CS::special_switchfield, 27),
    percentage_key("special_clearspecial", &CS::special_clearspecial, 28),
    percentage_key("special_gravity", &CS::special_gravity, 29),
    percentage_key("special_quakefield", &CS::special_quakefield, 30),
    percentage_key("special_blockbomb", &CS::special_blockbomb, 31),
    lines("\n\n"
          "################ CUSTOM CHANNELS ###########\n"
          "# Below exists (if any) definitions of preset non-removable\n"
          "# channels. They exist in the following form:\n"
          "#  [CHANNELNAME]  # Note NO # in front of name.\n"
          "#  maxplayers=6   # Number of players allowed in (6max)\n"
          "#  topic=My Topic # The channel Topic\n"
          "#  priority=50    # Priority of channel\n"
          "#  block_halfcross=12 #etc... any of the default options here\n"
          "#\n"),
    section_key("maxplayers", &ChannelConfig::maxplayers, 1),
    section_key("topic", &ChannelConfig::topic, 2, TOPIC_MAX),
    section_key("priority", &ChannelConfig::priority, 3),
};

constexpr bool is_section_row(const ConfRow& row) { return row.section_place != 0; }

constexpr std::size_t count_section_rows() {
  std::size_t count = 0;
  for (const ConfRow& row : GAME_CONF_ROWS) count += is_section_row(row);
  return count;
}

// A preset channel's section: the rows with a place, in place order.
constexpr auto SECTION_ROWS = [] {
  std::array<const ConfRow*, count_section_rows()> rows{};
  for (const ConfRow& row : GAME_CONF_ROWS) {
    if (is_section_row(row)) rows[static_cast<std::size_t>(row.section_place - 1)] = &row;
  }
  return rows;
}();

// Keys are told apart by name alone, wherever they stand (the command levels
// included); a section has no gaps and no two keys in one place; channel settings and
// section keys all have a place; every text value has its cut.
constexpr bool rows_are_consistent() {
  std::array<bool, count_section_rows()> placed{};
  for (const ConfRow& row : GAME_CONF_ROWS) {
    const bool in_sections = std::holds_alternative<std::int32_t CS::*>(row.field) ||
                             std::holds_alternative<std::string CS::*>(row.field) ||
                             std::holds_alternative<int ChannelConfig::*>(row.field) ||
                             std::holds_alternative<std::string ChannelConfig::*>(row.field);
    if (in_sections != is_section_row(row)) return false;
    if (is_section_row(row)) {
      const auto at = static_cast<std::size_t>(row.section_place - 1);
      if (row.section_place < 1 || at >= placed.size() || placed[at]) return false;
      placed[at] = true;
    }
    const bool is_text = std::holds_alternative<std::string SS::*>(row.field) ||
                         std::holds_alternative<std::string CS::*>(row.field) ||
                         std::holds_alternative<std::string ChannelConfig::*>(row.field);
    if (is_text && row.cut == 0) return false;
    if (row.key.empty()) continue;
    if (row.key.starts_with(COMMAND_KEY_PREFIX)) return false;
    for (const ConfRow& other : GAME_CONF_ROWS) {
      if (&other != &row && other.key == row.key) return false;
    }
  }
  return true;
}
static_assert(rows_are_consistent());

// The record a member pointer points into.
template <class T>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
};

// ---- reading ----

// The record a key line changes: channel settings go to the section's channel, or to
// channel_defaults outside any section; the channel record's own keys go nowhere
// outside a section.
template <class Owner>
Owner* read_target(ServerSettings& server_settings, ChannelSettings& settings,
                   ChannelConfig* section) {
  if constexpr (std::is_same_v<Owner, ServerSettings>) {
    return &server_settings;
  } else if constexpr (std::is_same_v<Owner, ChannelSettings>) {
    return &settings;
  } else {
    static_assert(std::is_same_v<Owner, ChannelConfig>);
    return section;
  }
}

void read_value(std::int32_t& field, std::string_view value, std::size_t) {
  field = conf_number(value);
}

void read_value(std::string& field, std::string_view value, std::size_t cut) {
  field.assign(value.substr(0, cut));
}

// False when no row or command has this key. Section keys outside a section are
// recognised and ignored.
bool apply_key(ServerSettings& server_settings, const ConfLine& line, ChannelSettings& settings,
               ChannelConfig* section) {
  for (const CommandLevel& command : COMMAND_LEVELS) {
    if (is_command_key(line.key, command)) {
      server_settings.*command.level = conf_number(line.value);
      return true;
    }
  }
  for (const ConfRow& row : GAME_CONF_ROWS) {
    if (row.key.empty() || !same_text_ignoring_case(line.key, row.key)) continue;
    std::visit(
        [&](auto field) {
          using F = decltype(field);
          if constexpr (std::is_member_object_pointer_v<F>) {
            using Owner = typename MemberOf<F>::Class;
            if (Owner* owner = read_target<Owner>(server_settings, settings, section)) {
              read_value(owner->*field, line.value, row.cut);
            }
          }
        },
        row.field);
    return true;
  }
  return false;
}

// A header names an existing channel or creates a preset channel: the opener, which
// owns the channels, decides.
void apply_conf_line(ServerSettings& server_settings, const SectionOpener& open_section,
                     const ConfLine& line, ChannelConfig*& section,
                     std::vector<std::string>& unknown) {
  if (line.is_section) {
    section = &open_section(line.name);
    return;
  }
  ChannelSettings& settings =
      section != nullptr ? section->settings : server_settings.channel_defaults;
  if (apply_key(server_settings, line, settings, section)) return;
  unknown.push_back(line.text);
}

// ---- writing ----

void add_value(std::string& out, std::string_view key, std::int32_t value) {
  out.append(key).append("=").append(std::to_string(value)).append("\n");
}

// Text as a C string shows it: up to a NUL byte, should one ever get in.
std::string_view shown(const std::string& text) { return text.c_str(); }

void add_value(std::string& out, std::string_view key, const std::string& value) {
  out.append(key).append("=").append(shown(value)).append("\n");
}

// Where a row is written: at the top of the file with its comment (and the blank line
// after a commented key), or in a preset channel's section as the key line alone.
enum class Place { TOP, SECTION };

// `current` and `defaults` are the records the row's member is read from; rows whose
// member belongs to another record write nothing here.
template <class Owner>
void add_row(std::string& out, const ConfRow& row, Place place, Written written,
             const Owner& current, const Owner& defaults) {
  std::visit(
      [&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_member_object_pointer_v<F>) {
          if constexpr (std::is_same_v<typename MemberOf<F>::Class, Owner>) {
            if (written == Written::IF_NOT_DEFAULT && current.*field == defaults.*field) return;
            const bool described = place == Place::TOP && !row.text.empty();
            if (described) out.append(row.text);
            add_value(out, row.key, current.*field);
            if (described) out.append("\n");
          }
        }
      },
      row.field);
}

void add_top_rows(std::string& out, const ServerSettings& server_settings) {
  const ServerSettings built_in;
  for (const ConfRow& row : GAME_CONF_ROWS) {
    if (row.key.empty()) {
      out.append(row.text);
      if (std::holds_alternative<CommandLevelLines>(row.field)) {
        for (const CommandLevel& command : COMMAND_LEVELS) {
          add_value(out, std::string(COMMAND_KEY_PREFIX).append(command.word),
                    server_settings.*command.level);
        }
      }
      continue;
    }
    add_row(out, row, Place::TOP, row.written, server_settings, built_in);
    add_row(out, row, Place::TOP, row.written, server_settings.channel_defaults,
            built_in.channel_defaults);
  }
}

void add_channel_section(std::string& out, const ServerSettings& server_settings,
                         const ChannelConfig& channel) {
  out.append("[").append(shown(channel.name)).append("]\n");
  for (const ConfRow* row : SECTION_ROWS) {
    add_row(out, *row, Place::SECTION, Written::ALWAYS, channel, channel);
    add_row(out, *row, Place::SECTION, row->in_section, channel.settings,
            server_settings.channel_defaults);
  }
  out.append("\n");
}

std::string game_conf_text(const ServerSettings& settings,
                           const std::vector<const ChannelConfig*>& persistent) {
  std::string out;
  add_top_rows(out, settings);
  for (const ChannelConfig* channel : persistent) add_channel_section(out, settings, *channel);
  out.append("# End of File\n");
  return out;
}

}  // namespace

int read_game_conf(ServerSettings& settings, const SectionOpener& open_section,
                   std::vector<std::string>& unknown) {
  std::string text;
  if (!read_whole_file(GAME_CONF_FILE, text)) return -1;
  // "[]" names nothing: the parser drops it, so the section before it goes on.
  ChannelConfig* section = nullptr;
  for (const ConfLine& line : parse_conf_text(text, ConfGrammar{.sections = true})) {
    apply_conf_line(settings, open_section, line, section, unknown);
  }
  return 0;
}

int write_game_conf(const ServerSettings& settings,
                    const std::vector<const ChannelConfig*>& persistent) {
  // A section header is read up to the first ']', and a line up to its first '#': a
  // channel named with either (/join takes both) would come back under another name,
  // or its lines would land in the section before it. Such a channel is left out.
  std::vector<const ChannelConfig*> sections;
  for (const ChannelConfig* channel : persistent) {
    if (shown(channel->name).find_first_of("#]") == std::string_view::npos) {
      sections.push_back(channel);
    } else {
      log_msg(2, "%s: Channel #%s not saved: its name cannot be read back\n", GAME_CONF_FILE,
              channel->name.c_str());
    }
  }
  if (!replace_file(GAME_CONF_FILE, game_conf_text(settings, sections))) return -1;
  log_msg(3, "Wrote new game configuration to %s\n", GAME_CONF_FILE);
  return 0;
}
