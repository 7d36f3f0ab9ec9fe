// The stored files as an operator sees them, written out literally for comparison:
// game.conf as written with the built-in defaults and no preset channels, and the
// game.secure template. Shared by the unit and end-to-end tests.
#pragma once

#include <string>

namespace config_files {

// A full winlist of long names: each "getwinlist" answer is some 4.5 KiB.
inline std::string full_winlist() {
  // The image is 100 records of 48 bytes, 4800 in all. It starts as all NUL, and the loop
  // overwrites each record in place; the sizes here, in the loop bound and in the offset below
  // must change together.
  std::string image(4800, '\0');
  for (std::size_t row = 0; row < 100; ++row) {
    // Bytes not set below stay NUL, namely 31, 34 to 39 and 41 to 47.
    std::string record(48, '\0');
    record[0] = 'p';
    // The name fills bytes 1 to 30: 29 times 'n' and one letter. The replacement is exactly as
    // long as the range it replaces, so the record stays at 48 bytes. Byte 31 remains NUL and ends
    // the name when it is read as a C string. The letters run from A in row 0 to Z in row 25 and
    // then start over, so row 26 has the same name as row 0.
    record.replace(1, 30, std::string(29, 'n') + static_cast<char>('A' + row % 26));
    // This byte runs from 1 in row 0 to 100 in row 99, so it tells apart the rows whose names
    // repeat. It stays below 128 and therefore fits a char even where char is signed; more than
    // 127 rows would not.
    record[32] = static_cast<char>(row + 1);
    record[33] = 0x7f;
    record[40] = 1;
    // Row 1 covers bytes 48 to 95 and row 99 covers 4752 to 4799, the end of the image. Both
    // lengths are 48, so nothing moves; a record of another length would shift all that follows it
    // and change the total size.
    image.replace(row * 48, 48, record);
  }
  // The result is binary and full of NUL bytes, so it must be handled with its size; code that
  // takes it as a C string would stop after the first name, at byte 31.
  return image;
}

// Everything before the preset channel sections.
inline const std::string DEFAULT_GAME_CONF_HEAD =
    "# Lineblox (linux) Game configuration file\n"
    "\n"
    "# This file contains configuration for Lineblox, and will be autocreated\n"
    "# with default values if it does not exist.\n"
    "# Each configuration value consists of a TAG name, followed by an equal sign\n"
    "# and a value. IE:\n"
    "#      starting_level=1\n"
    "# Any text after a # is ignored, and can be used as comments.\n"
    "\n"
    "# pidfile [game.pid] - Where should the Process ID be written\n"
    "pidfile=game.pid\n"
    "\n"
    "# bindip [0.0.0.0] - What IP should server be bound to (0.0.0.0 means all)\n"
    "bindip=0.0.0.0\n"
    "\n"
    "# maxchannels [1] - How many channels should be available on server\n"
    "maxchannels=1\n"
    "\n"
    "# timeout_ingame [60] - How many seconds of no activity during a game before timeout "
    "occurs\n"
    "timeout_ingame=60\n"
    "\n"
    "# timeout_outgame [1200] - How many seconds of no activity out of game before timeout "
    "occurs\n"
    "timeout_outgame=1200\n"
    "\n"
    "# verbose [4] - How verbose the logs should be. 0=critical, 10=noisy\n"
    "verbose=4\n"
    "\n\n"
    "######## DEFAULT SETTINGS ################\n"
    "# Settings under here will be used by default in\n"
    "# any new channels created.\n"
    "\n"
    "# serverannounce [1] - Server Announces winners?\n"
    "serverannounce=1\n"
    "\n"
    "# pingintercept [1] - Intercept pings in game messages?\n"
    "pingintercept=1\n"
    "\n"
    "# stripcolour [1] - Strip colour from game messages?\n"
    "stripcolour=1\n"
    "\n"
    "# starting_level [1] - What level each player starts at\n"
    "starting_level=1\n"
    "\n"
    "# lines_per_level [2] - How many lines to make before player level increases\n"
    "lines_per_level=2\n"
    "\n"
    "# level_increase [1] - Number of levels to increase each time\n"
    "level_increase=1\n"
    "\n"
    "# lines_per_special [1] - Lines to make to get a special block\n"
    "lines_per_special=1\n"
    "\n"
    "# special_added [1] - Number of special blocks added each time\n"
    "special_added=1\n"
    "\n"
    "# special_capacity [18] - Capacity of Special block inventory\n"
    "special_capacity=18\n"
    "\n"
    "# classic_rules [1] - Play by classic rules?\n"
    "classic_rules=1\n"
    "\n"
    "# average_levels [1] - Average together all player's game level?\n"
    "average_levels=1\n"
    "\n"
    "# sd_timeout [0] - Sudden death timeout. After this many secs, server will add lines. "
    "0=disable\n"
    "sd_timeout=0\n"
    "\n"
    "# sd_lines_per_add [1] - Number of lines server adds each time\n"
    "sd_lines_per_add=1\n"
    "\n"
    "# sd_secs_between_lines [30] - Number of secs to wait between adding each line\n"
    "sd_secs_between_lines=30\n"
    "\n"
    "#sd_message [Time's up! It's SUDDEN DEATH MODE!] - Message to display when suddendeath "
    "triggers\n"
    "sd_message=Time's up! It's SUDDEN DEATH MODE!\n"
    "\n"
    "# command_xxxxx rules. These set permissions to /commands in the partline\n"
    "#    For all, the following apply:\n"
    "#           0 = Disable command for anyone\n"
    "#           1 = Enable anyone to use command\n"
    "#           2 = Enable command only for people who are chanop or better\n"
    "#           3 = Enable command ONLY for authenticated ops (/op)\n"
    "#    Special Case:\n"
    "#    join   4 = Can join other channels. Can't create new channel (unless authop)\n"
    "#    set    4 = Chanop can only modify settings of NON-preset channels (unless authop)\n"
    "#\n"
    "command_help=1\n"
    "command_clear=3\n"
    "command_kick=2\n"
    "command_msg=1\n"
    "command_op=1\n"
    "command_list=1\n"
    "command_join=1\n"
    "command_who=1\n"
    "command_topic=2\n"
    "command_priority=2\n"
    "command_move=2\n"
    "command_winlist=1\n"
    "command_set=4\n"
    "command_persistant=3\n"
    "command_save=3\n"
    "command_reset=3\n"
    "\n\n"
    "# BLOCK OCCURANCY [Percentage value 0-100]. Must add up to 100\n"
    "block_leftl=14\n"
    "block_leftz=14\n"
    "block_square=15\n"
    "block_rightl=14\n"
    "block_rightz=14\n"
    "block_halfcross=14\n"
    "block_line=15\n"
    "\n\n"
    "# SPECIAL BLOCK OCCURANCY [Percentage value 0-100]. Must add up to 100\n"
    "special_addline=32\n"
    "special_clearline=18\n"
    "special_nukefield=1\n"
    "special_randomclear=11\n"
    "special_switchfield=3\n"
    "special_clearspecial=14\n"
    "special_gravity=1\n"
    "special_quakefield=6\n"
    "special_blockbomb=14\n"
    "\n\n"
    "################ CUSTOM CHANNELS ###########\n"
    "# Below exists (if any) definitions of preset non-removable\n"
    "# channels. They exist in the following form:\n"
    "#  [CHANNELNAME]  # Note NO # in front of name.\n"
    "#  maxplayers=6   # Number of players allowed in (6max)\n"
    "#  topic=My Topic # The channel Topic\n"
    "#  priority=50    # Priority of channel\n"
    "#  block_halfcross=12 #etc... any of the default options here\n"
    "#\n";

// The closing line is kept apart from the head so that preset channel sections can be put between
// the two: a file with presets is the head, its sections, then this line.
inline const std::string GAME_CONF_END = "# End of File\n";

// With no presets the end follows the head directly. Both parts are defined earlier in this
// header, and that order matters, because these strings are built at start-up and this one copies
// the other two. The percentages in the head add up to 100 in each group: 14+14+15+14+14+14+15 for
// the blocks and 32+18+1+11+3+14+1+6+14 for the specials. DEFAULT_PERCENTAGE_LINES repeats the
// same values, so a changed default has to be changed in both places.
inline const std::string DEFAULT_GAME_CONF = DEFAULT_GAME_CONF_HEAD + GAME_CONF_END;

// Each line is either empty or starts with #, so by the file's own rule the template sets nothing,
// and the password line is only a sample. The text is meant for exact comparison, so the blank
// after "commented out." and the two empty lines before the end belong to it. The closing line is
// written out here and does not follow a change to GAME_CONF_END.
inline const std::string GAME_SECURE_TEMPLATE =
    "# Lineblox (linux) Security configuration file\n"
    "\n"
    "# This file contains security configuration for Lineblox, and by default will\n"
    "# be created with all values commented out. \n"
    "# Each configuration value consists of a TAG name, followed by an equal sign\n"
    "# and a value. IE:\n"
    "#      op_password=qz8opw\n"
    "# Any text after a # is ignored, and can be used as comments.\n"
    "\n"
    "# op_password [] - Typing /op <thispassword> will give player op status\n"
    "#op_password=bkej1chbv\n"
    "\n\n"
    "# End of File\n";

// The sixteen block and special lines every preset channel section carries, here
// with the default percentages.
inline const std::string DEFAULT_PERCENTAGE_LINES =
    "block_leftl=14\nblock_leftz=14\nblock_square=15\nblock_rightl=14\nblock_rightz=14\n"
    "block_halfcross=14\nblock_line=15\n"
    "special_addline=32\nspecial_clearline=18\nspecial_nukefield=1\nspecial_randomclear=11\n"
    "special_switchfield=3\nspecial_clearspecial=14\nspecial_gravity=1\nspecial_quakefield=6\n"
    "special_blockbomb=14\n";

}  // namespace config_files
