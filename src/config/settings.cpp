// Built-in defaults and the start-up checks on channel_defaults.
// The checks run once, at start-up: /reset and channel sections are trusted as read.
#include "config/settings.h"

#include <algorithm>

// Everything but the password, channel_defaults included, falls back to the member initialisers in
// the header.
void set_default_settings(ServerSettings& settings) {
  // Taken out before the whole record is overwritten: the fresh ServerSettings holds an empty
  // op_password, so without this step the operator password would be lost.
  std::string password = std::move(settings.op_password);
  settings = ServerSettings{};
  settings.op_password = std::move(password);
  settings.verbose = 4;
}

std::size_t pending_output_cap(const ServerSettings& settings) {
  // A setting of 1000, 0 or -5 gives 65536. Taking the larger value before the cast also keeps a
  // negative setting from turning into a huge unsigned cap.
  return static_cast<std::size_t>(std::max(settings.max_pending_output, MIN_MAX_PENDING_OUTPUT));
}

const char* check_channel_defaults(const ChannelSettings& d) {
  auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
  // Sums in 64 bits: values are read unchecked from game.conf.
  const std::int64_t blocks = std::int64_t{d.block_leftl} + d.block_leftz + d.block_square +
                              d.block_rightl + d.block_rightz + d.block_halfcross + d.block_line;
  // Widening the first operand is enough, since the additions group from the left and each later
  // one is then done in 64 bits. The built-in shares add up to 32+18+1+11+3+14+1+6+14 = 100.
  const std::int64_t specials = std::int64_t{d.special_addline} + d.special_clearline +
                                d.special_nukefield + d.special_randomclear +
                                d.special_switchfield + d.special_clearspecial +
                                d.special_gravity + d.special_quakefield + d.special_blockbomb;
  // The first failure decides the message: with blocks at 101 and starting_level at 0, only the
  // block message is returned.
  if (blocks != 100) return "Block percentages MUST add up to 100%";
  if (specials != 100) return "Special percentages MUST add up to 100%";
  if (!in(d.starting_level, 1, 100)) return "Starting level must be in the range 1 to 100";
  if (!in(d.lines_per_level, 1, 100)) return "Lines per level must be in the range 1 to 100";
  if (!in(d.level_increase, 0, 50)) return "Level increase must be in the range 0 to 50";
  if (!in(d.lines_per_special, 1, 50)) return "Lines per special must be in the range 1 to 50";
  if (!in(d.special_added, 0, 50)) return "Specials added must be in the range 0 to 50";
  if (!in(d.special_capacity, 0, 18)) return "Special capacity must be in the range 0 to 18";
  if (!in(d.classic_rules, 0, 1)) return "Classic rules must be either 0 or 1";
  if (!in(d.average_levels, 0, 1)) return "Average player levels must be either 0 or 1";
  return nullptr;
}

const char* validate_settings(const ServerSettings& settings) {
  // Checked ahead of the channel rules, so a bad port hides their message. Both ends are accepted,
  // 0 and 65535.
  if (settings.web_port < 0 || settings.web_port > PORT_MAX) {
    return "web_port must be in the range 0 to 65535";
  }
  return check_channel_defaults(settings.channel_defaults);
}
