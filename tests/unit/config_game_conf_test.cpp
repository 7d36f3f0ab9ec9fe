// game.conf: the reader's effect on settings and channels, the writer's exact bytes,
// the round trip, and the atomic replacement when writing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "channel/records.h"
#include "config/command_levels.h"
#include "config/file_replace.h"
#include "config/game_conf.h"
#include "config/settings.h"
#include "core/log.h"
#include "support/config_files.h"
#include "unit/file_size_cap.h"
#include "unit/fixture.h"

namespace {

using config_files::DEFAULT_GAME_CONF;
using config_files::DEFAULT_GAME_CONF_HEAD;
using config_files::DEFAULT_PERCENTAGE_LINES;
using config_files::GAME_CONF_END;
using Lines = std::vector<std::string>;

// Drives the game.conf reader and writer against files in the working directory and compares the
// resulting settings, channel list, log or bytes. A test usually fills game.conf or changes
// `server`, calls read_game_conf or write_game_conf, then looks at what came out; the round-trip
// tests reset the state between writing and reading, so a value can only have come from the file.
// Unknown keys are visible only through game.log, which is why the helpers parse that log. Channel
// order matters too, because new channels go to the front of the list.
class GameConfTest : public ServerStateTest {
 protected:
  // The texts of the "Unknown Identifier" entries in game.log, in order.
  static Lines unknown_identifiers() {
    // The leading space is part of the match, so the name must stand as a word of its own after
    // whatever the entry begins with.
    const std::string marker = " game.conf: Unknown Identifier: ";
    const std::string log = read_file("game.log");
    Lines found;
    // Resuming one character past the last hit is enough, since the marker cannot overlap itself.
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
      const std::size_t start = at + marker.size();
      // The text runs up to the line's newline. With no newline left, the length becomes huge and
      // substr takes the rest of the log.
      found.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return found;
  }

  // Names come in list order, not sorted, so tests can check where the reader inserted a channel.
  std::vector<std::string> channel_names() {
    std::vector<std::string> names;
    for (const auto& channel : server.world.channels()) names.push_back(channel->name);
    return names;
  }

  const ChannelSettings& defaults() { return server.settings.channel_defaults; }
};

// One file text and what reading it must do. The check runs after the read and reaches `server`
// through the captured fixture, so it sees the state built for its own case.
struct ReadCase {
  const char* what;
  std::string file;
  std::function<void()> check;
  // Left empty, it still asserts something: the reader must then have reported no unknown
  // identifier.
  Lines unknown = {};
};

TEST_F(GameConfTest, WhatEachLineDoes) {
  // Longer than the four limits tried below, so the cuts to 79, 15 and 30 characters all show.
  const std::string long_text(100, 'x');
  const ReadCase cases[] = {
      {"key case is ignored", "Starting_Level=5\n",
       [this] { EXPECT_EQ(defaults().starting_level, 5); }},
      {"spaces and comment", "  starting_level = 5   # five\n",
       [this] { EXPECT_EQ(defaults().starting_level, 5); }},
      {"key alone reads 0", "starting_level\n", [this] { EXPECT_EQ(defaults().starting_level, 0); }},
      {"number with trailing text", "timeout_ingame=  -12abc\ntimeout_outgame=abc\n",
       [this] {
         // Leading spaces are skipped and reading stops at the first character that is no digit,
         // so "  -12abc" gives -12, while "abc" has no digits and gives 0.
         EXPECT_EQ(server.settings.timeout_ingame, -12);
         EXPECT_EQ(server.settings.timeout_outgame, 0);
       }},
      {"trailing spaces go, tab and CR stay",
       "sd_message=hi there   \n[A]\nsd_message=tab\t\n[B]\nsd_message=cr\r\n",
       [this] {
         EXPECT_EQ(defaults().sd_message, "hi there");
         // Only spaces are trimmed at the end of a line. A tab survives, and in a CRLF file the
         // carriage return becomes part of the text.
         EXPECT_EQ(server.world.find_channel("A")->settings.sd_message, "tab\t");
         EXPECT_EQ(server.world.find_channel("B")->settings.sd_message, "cr\r");
       }},
      {"text values are cut",
       "pidfile=" + long_text + "\nbindip=" + long_text + "\nsd_message=" + long_text +
           "\n[A]\ntopic=" + long_text + "\n",
       [this] {
         EXPECT_EQ(server.settings.pidfile, std::string(79, 'x'));
         // Limits differ by setting: from the same 100 characters bindip keeps 15, a topic 30, and
         // pidfile and sd_message 79.
         EXPECT_EQ(server.settings.bindip, std::string(15, 'x'));
         EXPECT_EQ(defaults().sd_message, std::string(79, 'x'));
         EXPECT_EQ(server.world.find_channel("A")->topic, std::string(30, 'x'));
       }},
      {"section keys before any section are ignored silently",
       "maxplayers=4\ntopic=t\npriority=9\n",
       [this] { EXPECT_TRUE(server.world.channels().empty()); }},
      {"sections are created in front: B before A", "[A]\n[B]\n",
       [this] {
         // The file names A first, but B is inserted in front of it when its header is read.
         EXPECT_EQ(channel_names(), (Lines{"B", "A"}));
         for (const auto& channel : server.world.channels()) {
           // A channel made by a section header is persistant, which is also what gets it written
           // back by write_game_conf.
           EXPECT_TRUE(channel->persistant);
           EXPECT_EQ(channel->maxplayers, 6);
           EXPECT_EQ(channel->priority, 50);
           EXPECT_EQ(channel->topic, "");
           // Nothing in the section sets these, so the channel holds a plain copy of the defaults.
           EXPECT_EQ(channel->settings, defaults());
         }
       }},
      {"defaults before a section, channel settings inside it",
       "special_capacity=10\nstarting_level=3\n[A]\nstarting_level=0\nblock_line=20\n"
       "maxplayers=4\ntopic=Fun # games\npriority=70\n",
       [this] {
         // The same key has two targets: before the header it sets the default (3), after it only
         // channel A (0).
         EXPECT_EQ(defaults().starting_level, 3);
         // The section's block_line=20 must not leak into the defaults, which stay at 15.
         EXPECT_EQ(defaults().block_line, 15);
         const Channel& a = *server.world.find_channel("A");
         EXPECT_EQ(a.settings.special_capacity, 10);  // copied when created
         EXPECT_EQ(a.settings.starting_level, 0);
         EXPECT_EQ(a.settings.block_line, 20);
         EXPECT_EQ(a.maxplayers, 4);
         // The comment is cut first and the space before it trimmed afterwards, so "Fun # games"
         // ends as "Fun" without a trailing space.
         EXPECT_EQ(a.topic, "Fun");
         EXPECT_EQ(a.priority, 70);
       }},
      {"server keys inside a section still set the server", "[A]\nverbose=7\ncommand_set=1\n",
       [this] {
         // These keys have no per-channel form, so an open section does not redirect them.
         EXPECT_EQ(server.settings.verbose, 7);
         EXPECT_EQ(server.settings.command_set, 1);
       }},
      {"repeated section, any case, gathers both parts",
       "[Lobby]\nmaxplayers=4\n[Other]\n[LOBBY]\ntopic=again\n",
       [this] {
         // [LOBBY] finds the existing Lobby, so it neither adds a third channel nor moves Lobby to
         // the front, and the first spelling of the name is kept.
         EXPECT_EQ(channel_names(), (Lines{"Other", "Lobby"}));
         EXPECT_EQ(server.world.find_channel("Lobby")->maxplayers, 4);
         EXPECT_EQ(server.world.find_channel("Lobby")->topic, "again");
       }},
      {"long section names are cut to 15 and matched cut",
       "[abcdefghijklmnopqrstuvwxyz]\npriority=1\n[ABCDEFGHIJKLMNOxyz]\ntopic=t\n",
       [this] {
         // Both headers are cut to 15 letters before the lookup. The second becomes
         // ABCDEFGHIJKLMNO, which equals the first apart from case, so priority and topic land in
         // one channel.
         EXPECT_EQ(channel_names(), Lines{"abcdefghijklmno"});
         EXPECT_EQ(server.world.channels().front()->priority, 1);
         EXPECT_EQ(server.world.channels().front()->topic, "t");
       }},
      {"an empty header leaves the section as it was", "[A]\n[]\npriority=9\n",
       [this] {
         EXPECT_EQ(channel_names(), Lines{"A"});
         // [] neither closes section A nor opens a nameless one, so the priority after it still
         // belongs to A.
         EXPECT_EQ(server.world.find_channel("A")->priority, 9);
       }},
      {"512-character line is split", "sd_message=" + std::string(501, 'm') + "verbose=7\n",
       [this] {
         // "sd_message=" is 11 characters and 501 m's make 512, a full line. What follows is read
         // as a new line although no newline stands between them, so verbose=7 takes effect.
         EXPECT_EQ(defaults().sd_message, std::string(79, 'm'));
         EXPECT_EQ(server.settings.verbose, 7);
       }},
      {"CRLF header is no section (logged with its CR escaped)", "[A]\r\nmaxplayers=3\r\n",
       [this] { EXPECT_TRUE(server.world.channels().empty()); }, Lines{"[A]\\x0d"}},
      {"op_password belongs to game.secure", "op_password=secret\n",
       [this] { EXPECT_EQ(server.settings.op_password, ""); }, Lines{"op_password=secret"}},
      {"unknown keys, no '=', empty key, inside sections",
       "foo bar   # comment\n=5\n[A]\nfoo=1\n", [this] {},
       Lines{"foo bar", "=5", "foo=1"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Channels and settings of the previous case must go, or a section could find an old channel
    // instead of creating one.
    fresh_server();
    set_default_settings(server.settings);
    // The log is appended to, so without this the unknown keys of earlier cases would be counted
    // again.
    std::filesystem::remove("game.log");
    write_file("game.conf", c.file);
    // Unknown or ignored lines do not make the read fail; 0 is expected even for files made up of
    // them.
    ASSERT_EQ(read_game_conf(server), 0);
    c.check();
    // The whole list is compared, so a missing, extra or reordered entry fails the case.
    EXPECT_EQ(unknown_identifiers(), c.unknown);
  }
}

TEST_F(GameConfTest, ExistingChannelKeepsWhatTheSectionDoesNotName) {
  // create_channel makes a channel that is not persistant, unlike one made by a section or by
  // create_preset_channel.
  Channel& lobby = server.world.create_channel("lobby");
  lobby.settings.sd_timeout = 90;
  lobby.topic = "kept";
  // The header differs in case from the channel's name and must still find it.
  write_file("game.conf", "[LOBBY]\npriority=7\nstarting_level=4\n");
  ASSERT_EQ(read_game_conf(server), 0);
  ASSERT_EQ(server.world.count_channels(), 1);
  // A section that matches a running channel changes only the keys it names; it does not turn the
  // channel into a persistant one.
  EXPECT_FALSE(lobby.persistant);
  EXPECT_EQ(lobby.priority, 7);
  EXPECT_EQ(lobby.settings.starting_level, 4);
  // The defaults are copied only when a section creates a channel. Copying them here would
  // overwrite this 90.
  EXPECT_EQ(lobby.settings.sd_timeout, 90);
  EXPECT_EQ(lobby.topic, "kept");
}

// Every entry about the file obeys the verbosity the file itself sets, also at start-up
// (where the log runs at the built-in 4 until the file is read) and wherever the
// `verbose` line stands: the unknown key is at level 2, the reading at level 3.
TEST_F(GameConfTest, EntriesAboutTheFileObeyTheVerbosityItSets) {
  // A file and which of its two log entries must appear. An entry is written when its level is not
  // above the verbosity, so verbose=2 lets the unknown key through but not the reading message.
  struct Case {
    const char* file;
    bool unknown_logged;
    bool read_logged;
  };
  const Case cases[] = {
      {"verbose=0\nnonsense=1\n", false, false},
      {"nonsense=1\nverbose=0\n", false, false},
      {"nonsense=1\nverbose=2\n", true, false},
      {"verbose=3\nnonsense=1\n", true, true},
      {"nonsense=1\n", true, true},  // the built-in 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fresh_server();
    std::filesystem::remove("game.log");
    write_file("game.conf", c.file);
    // load_settings reports success with a null pointer, unlike the readers, which return 0.
    ASSERT_EQ(load_settings(server), nullptr);
    // The searched text runs to the newline, so the identifier must be logged whole with nothing
    // after it.
    EXPECT_EQ(log_count("game.conf: Unknown Identifier: nonsense=1\n"), c.unknown_logged ? 1 : 0);
    EXPECT_EQ(log_count("Read game configuration from game.conf\n"), c.read_logged ? 1 : 0);
  }
}

// A directory in the file's place reads as no file, not as an empty one; a file that
// never ends is read up to a bound (its lines of NUL bytes are no keys).
TEST_F(GameConfTest, MissingFileChangesAndLogsNothing) {
  EXPECT_EQ(read_game_conf(server), -1);
  EXPECT_EQ(server.settings.channel_defaults, ChannelSettings{});
  // No file is no event: not even a message at the built-in verbosity may be logged.
  EXPECT_FALSE(file_exists("game.log"));
  std::filesystem::create_directory("game.conf");
  EXPECT_EQ(read_game_conf(server), -1);
  EXPECT_FALSE(file_exists("game.log"));
  // The name has to be free before the link can be made, as create_symlink fails on an existing
  // entry.
  std::filesystem::remove("game.conf");
  std::filesystem::create_symlink("/dev/zero", "game.conf");
  // Success here means that the read came to an end at all, since /dev/zero delivers bytes without
  // limit.
  EXPECT_EQ(read_game_conf(server), 0);
  EXPECT_EQ(server.settings.channel_defaults, ChannelSettings{});
}

TEST_F(GameConfTest, ReadAndWriteAreLoggedAtLevelThree) {
  // An empty file is a successful read and returns 0, in contrast to the -1 for a missing one.
  write_file("game.conf", "");
  ASSERT_EQ(read_game_conf(server), 0);
  ASSERT_EQ(write_game_conf(server), 0);
  const std::string log = read_file("game.log");
  EXPECT_NE(log.find(" Read game configuration from game.conf\n"), std::string::npos);
  EXPECT_NE(log.find(" Wrote new game configuration to game.conf\n"), std::string::npos);

  server.settings.verbose = 2;  // an empty file leaves it so
  // The write above left a full file with its own verbose=4 line. Reading that would raise the
  // verbosity again, so it is emptied first.
  write_file("game.conf", "");
  std::filesystem::remove("game.log");
  ASSERT_EQ(read_game_conf(server), 0);
  // The reading message has level 3 and is dropped at verbosity 2, so the log file is never
  // created.
  EXPECT_FALSE(file_exists("game.log"));
}

TEST_F(GameConfTest, DefaultFileByteForByte) {
  // The fixture starts with default settings and no channels, so nothing has to be set up first.
  ASSERT_EQ(write_game_conf(server), 0);
  EXPECT_EQ(read_file("game.conf"), DEFAULT_GAME_CONF);
}

TEST_F(GameConfTest, PresetChannelSectionsByteForByte) {
  // These change before the channels are created, so the new channels copy 20 and 10 along with
  // the other defaults.
  server.settings.channel_defaults.block_line = 20;  // sections compare with these
  server.settings.channel_defaults.block_square = 10;

  server.world.create_preset_channel("Plain");
  Channel& changed = server.world.create_preset_channel("Changed");
  changed.maxplayers = 4;
  changed.topic = "Fun games";
  changed.priority = -3;
  ChannelSettings& c = changed.settings;
  c.starting_level = 3;
  c.sd_timeout = 60;
  c.sd_message = "Hurry!";
  // Raising this by 10 and lowering block_line by 10 keeps the seven block values at a sum of 100.
  c.block_leftl = 24;
  c.block_line = 10;
  c.stripcolour = 0;
  c.pingintercept = 0;
  Channel& cased = server.world.create_preset_channel("Cased");
  // This text differs from the default, so it must appear as a line in [Cased], whereas [Plain]
  // keeps the default and gets no sd_message line.
  cased.settings.sd_message = "TIME'S UP! IT'S SUDDEN DEATH MODE!";
  server.world.create_channel("transient");  // not persistant: not written

  // Block and special values are written in every section, even when they equal the defaults.
  // Other channel settings, such as starting_level or stripcolour, appear only when they differ.
  const std::string defaults_now =
      "block_leftl=14\nblock_leftz=14\nblock_square=10\nblock_rightl=14\nblock_rightz=14\n"
      "block_halfcross=14\nblock_line=20\n";
  const std::string specials =
      "special_addline=32\nspecial_clearline=18\nspecial_nukefield=1\nspecial_randomclear=11\n"
      "special_switchfield=3\nspecial_clearspecial=14\nspecial_gravity=1\n"
      "special_quakefield=6\nspecial_blockbomb=14\n";
  std::string expected_head = DEFAULT_GAME_CONF_HEAD;
  const std::string default_blocks =
      "block_leftl=14\nblock_leftz=14\nblock_square=15\nblock_rightl=14\nblock_rightz=14\n"
      "block_halfcross=14\nblock_line=15\n";
  // The head shows the server's current defaults, so its block lines must change as well. The
  // search has to succeed, because replace throws when given npos as the position.
  expected_head.replace(expected_head.find(default_blocks), default_blocks.size(), defaults_now);

  // Sections follow the channel list, which is newest first: Plain, Changed and Cased were created
  // in that order and come out reversed. A blank line closes each section before the closing text.
  const std::string expected =
      expected_head +
      "[Cased]\nmaxplayers=6\ntopic=\npriority=50\n"
      "sd_message=TIME'S UP! IT'S SUDDEN DEATH MODE!\n" +
      defaults_now + specials + "\n" +
      "[Changed]\nmaxplayers=4\ntopic=Fun games\npriority=-3\n"
      "starting_level=3\nsd_timeout=60\nsd_message=Hurry!\n"
      "block_leftl=24\nblock_leftz=14\nblock_square=10\nblock_rightl=14\nblock_rightz=14\n"
      "block_halfcross=14\nblock_line=10\n" +
      specials + "stripcolour=0\npingintercept=0\n\n" +
      "[Plain]\nmaxplayers=6\ntopic=\npriority=50\n" + defaults_now + specials + "\n" +
      GAME_CONF_END;
  ASSERT_EQ(write_game_conf(server), 0);
  EXPECT_EQ(read_file("game.conf"), expected);
}

// The limits added later are written only when they differ from their defaults (so a
// default file keeps its bytes), right after "verbose", and read back.
TEST_F(GameConfTest, LaterLimitKeysAreWrittenOnlyWhenTheyDiffer) {
  // The member pointer lets one loop set, write and check a different limit in each round.
  struct Case {
    std::int32_t ServerSettings::*field;
    std::int32_t value;
    std::string lines;
  };
  const Case cases[] = {
      {&ServerSettings::login_timeout, 5,
       "# login_timeout [30] - Seconds a connection may take to log in. 0=no limit\n"
       "login_timeout=5\n\n"},
      {&ServerSettings::max_prelogin_per_address, 0,
       "# max_prelogin_per_address [16] - Connections per address not yet logged in. "
       "0=no limit\nmax_prelogin_per_address=0\n\n"},
      {&ServerSettings::max_pending_output, 2097152,
       "# max_pending_output [1048576] - Bytes kept for a peer that does not read before it "
       "is cut off (at least 65536)\nmax_pending_output=2097152\n\n"},
      {&ServerSettings::max_watchers_per_channel, 5,
       "# max_watchers_per_channel [50] - Watchers of one channel's game on the web port. "
       "0=none\nmax_watchers_per_channel=5\n\n"},
      {&ServerSettings::max_watchers, 0,
       "# max_watchers [1000] - Watchers of every channel together. 0=none\nmax_watchers=0\n\n"},
  };
  const std::string after = "verbose=4\n\n";
  for (const Case& c : cases) {
    // The previous round's limit must be back at its default, or its lines would be written here
    // too.
    set_default_settings(server.settings);
    server.settings.*c.field = c.value;
    ASSERT_EQ(write_game_conf(server), 0);
    std::string expected = DEFAULT_GAME_CONF;
    // The insertion point is just behind the blank line that follows verbose, found by the text of
    // that setting in the default file.
    expected.insert(expected.find(after) + after.size(), c.lines);
    EXPECT_EQ(read_file("game.conf"), expected) << c.lines;

    // With the setting back at its default, the changed value can only return by way of the file.
    set_default_settings(server.settings);
    ASSERT_EQ(read_game_conf(server), 0);
    EXPECT_EQ(server.settings.*c.field, c.value) << c.lines;
    set_default_settings(server.settings);  // the key back at its default
    ASSERT_EQ(write_game_conf(server), 0);
    // The old file still holds the key at this point. Getting the default bytes back shows that
    // the writer works from the settings alone and carries no lines over.
    EXPECT_EQ(read_file("game.conf"), DEFAULT_GAME_CONF) << c.lines;
  }
  // The log is not cleared between rounds, so this covers the keys of all the cases at once.
  EXPECT_EQ(unknown_identifiers(), Lines{});
}

TEST_F(GameConfTest, WrittenDefaultsReadBackChangeNothing) {
  ASSERT_EQ(write_game_conf(server), 0);
  // A copy, because the read below writes into server.settings itself.
  const ServerSettings before = server.settings;
  ASSERT_EQ(read_game_conf(server), 0);
  EXPECT_EQ(server.settings.channel_defaults, before.channel_defaults);
  EXPECT_EQ(read_file("game.conf"), DEFAULT_GAME_CONF);
  ASSERT_EQ(write_game_conf(server), 0);
  EXPECT_EQ(read_file("game.conf"), DEFAULT_GAME_CONF);
  EXPECT_EQ(unknown_identifiers(), Lines{});
  // The comments and closing text of the default file must not be taken for section headers.
  EXPECT_TRUE(server.world.channels().empty());
}

TEST_F(GameConfTest, SaveThenResetKeepsSettingsAndChannels) {
  server.settings.verbose = 6;
  server.settings.pidfile = "run/server.pid";
  server.settings.command_reset = 0;
  server.settings.channel_defaults.sd_message = "Go go go";
  server.settings.channel_defaults.level_increase = -2;
  Channel& a = server.world.create_preset_channel("A");
  a.topic = "first";
  a.settings.serverannounce = 0;
  // This differs from the default "Go go go" in case only. If the writer compared without regard
  // to case, it would omit the line and the channel would come back with the default text.
  a.settings.sd_message = "go GO GO";
  server.world.create_preset_channel("B").maxplayers = 3;
  // Copied now because fresh_server discards the state these values are compared with later.
  const ServerSettings saved = server.settings;
  ASSERT_EQ(write_game_conf(server), 0);

  fresh_server();
  set_default_settings(server.settings);
  ASSERT_EQ(read_game_conf(server), 0);
  EXPECT_EQ(server.settings.verbose, 6);
  EXPECT_EQ(server.settings.pidfile, "run/server.pid");
  EXPECT_EQ(server.settings.command_reset, 0);
  EXPECT_EQ(server.settings.channel_defaults, saved.channel_defaults);
  // Each section goes to the front as it is read, so the order turns round.
  EXPECT_EQ(channel_names(), (Lines{"A", "B"}));
  // Keys left out of a section must come back from the defaults at the head of the file, so the
  // expected settings are the saved defaults with the two changes applied.
  ChannelSettings expected_a = saved.channel_defaults;
  expected_a.serverannounce = 0;
  expected_a.sd_message = "go GO GO";
  EXPECT_EQ(server.world.find_channel("A")->settings, expected_a);
  EXPECT_EQ(server.world.find_channel("A")->topic, "first");
  EXPECT_EQ(server.world.find_channel("B")->maxplayers, 3);
  EXPECT_EQ(server.world.find_channel("B")->settings, saved.channel_defaults);
  EXPECT_EQ(unknown_identifiers(), Lines{});
}

// A channel whose name the file cannot hold ('#' cuts a line, ']' ends a header) is
// left out of the file and logged, so its lines never land in another section or in
// the defaults; the channels around it are saved and read back as they were.
TEST_F(GameConfTest, ChannelsWhoseNamesCannotBeReadBackAreLeftOut) {
  server.world.create_preset_channel("before").maxplayers = 4;
  // Each name breaks its header differently: "[#evil]" is cut to "[", "[a]b]" would read as
  // section a, and "[x#]" loses its closing bracket.
  for (const char* name : {"#evil", "a]b", "x#"}) {
    Channel& odd = server.world.create_preset_channel(name);
    // Values that would be noticed elsewhere: written without a usable header, they would
    // overwrite those of a neighbouring section or the defaults.
    odd.maxplayers = 2;
    odd.settings.starting_level = 0;
    odd.settings.block_line = 99;
  }
  server.world.create_preset_channel("after").topic = "kept";
  const ServerSettings saved = server.settings;
  // Leaving out such a channel does not fail the write; the log entry is the only sign of it.
  ASSERT_EQ(write_game_conf(server), 0);
  const std::string log = read_file("game.log");
  for (const char* name : {"#evil", "a]b", "x#"}) {
    // The message puts a '#' before the name, so "#evil" is logged with two of them.
    EXPECT_NE(log.find(std::string("game.conf: Channel #") + name +
                       " not saved: its name cannot be read back\n"),
              std::string::npos)
        << name;
  }

  fresh_server();
  set_default_settings(server.settings);
  ASSERT_EQ(read_game_conf(server), 0);
  // No stray channel such as "a" may appear. The two good ones come back in reversed order, as
  // reading puts new sections in front.
  EXPECT_EQ(channel_names(), (Lines{"before", "after"}));
  EXPECT_EQ(server.world.find_channel("before")->maxplayers, 4);
  EXPECT_EQ(server.world.find_channel("before")->settings, saved.channel_defaults);
  EXPECT_EQ(server.world.find_channel("after")->topic, "kept");
  EXPECT_EQ(server.settings.channel_defaults, saved.channel_defaults);
  EXPECT_EQ(unknown_identifiers(), Lines{});
}

// Every command level has its line in the file and is read back into its own setting.
TEST_F(GameConfTest, EveryCommandLevelRoundTrips) {
  std::int32_t value = 10;
  // Every command gets a number of its own, so two levels swapped by the writer or the reader
  // cannot cancel out unnoticed.
  for (const CommandLevel& command : COMMAND_LEVELS) server.settings.*command.level = value++;
  ASSERT_EQ(write_game_conf(server), 0);
  const std::string text = read_file("game.conf");

  set_default_settings(server.settings);
  ASSERT_EQ(read_game_conf(server), 0);
  value = 10;
  for (const CommandLevel& command : COMMAND_LEVELS) {
    // The leading newline ties the match to the start of a line, so a mention inside a comment
    // does not count.
    const std::string line =
        "\ncommand_" + std::string(command.word) + "=" + std::to_string(value) + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(server.settings.*command.level, value++) << command.word;
  }
  EXPECT_EQ(unknown_identifiers(), Lines{});
}

// Every key the writer puts in the file reads back into the setting it was written
// from. The file is the default one with every value changed (numbers to numbers,
// texts to texts) and a section that names every channel key with values of its own;
// read and written again, the top comes back byte for byte and the section with every
// line it had. (The limit keys written only when changed have a test of their own.)
TEST_F(GameConfTest, EveryWrittenKeyReadsBack) {
  // Decides by the default value which kind of replacement a key gets. An empty value counts as
  // text.
  const auto is_number = [](const std::string& value) {
    return !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
  };
  std::string top;
  Lines section = {"maxplayers=3", "topic=Every key", "priority=7"};
  // Turns true at the heading of the channel defaults and stays true, as the keys below it are the
  // ones a section may hold.
  bool channel_part = false;
  int n = 0;
  std::istringstream in(DEFAULT_GAME_CONF_HEAD);
  for (std::string line; std::getline(in, line);) {
    channel_part = channel_part || line.starts_with("######## DEFAULT SETTINGS");
    const std::size_t equals = line.find('=');
    // Comments and blank lines are copied as they are, because the top is later compared byte for
    // byte.
    if (line.starts_with("#") || equals == std::string::npos) {
      top += line + "\n";
      continue;
    }
    const std::string key = line.substr(0, equals);
    const bool number = is_number(line.substr(equals + 1));
    ++n;
    // The running number makes each value unique: the fifth key becomes 105 or "t5", so a value
    // stored under the wrong key shows up.
    top += key + "=" + (number ? std::to_string(100 + n) : "t" + std::to_string(n)) + "\n";
    // Command levels stand in this part of the file but belong to the server, so a section would
    // not get them back when written.
    if (channel_part && !key.starts_with("command_")) {
      // The section's values differ from those at the top (505 against 105), which forces the
      // writer to emit even the keys it omits when they equal the defaults.
      section.push_back(key + "=" + (number ? std::to_string(500 + n) : "s" + std::to_string(n)));
    }
  }
  // Guards the test itself: if the heading were not found, the section would hold just its three
  // starting lines and prove little.
  ASSERT_GT(section.size(), 20u);
  std::string file = top + "[Every]\n";
  for (const std::string& line : section) file += line + "\n";
  write_file("game.conf", file + "\n" + GAME_CONF_END);

  ASSERT_EQ(read_game_conf(server), 0);
  ASSERT_EQ(write_game_conf(server), 0);
  const std::string written = read_file("game.conf");
  const std::size_t header = written.find("[Every]\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(written.substr(0, header), top);
  Lines written_section;
  std::istringstream out(written.substr(header + std::string("[Every]\n").size()));
  // The blank line after the section ends it, which keeps the closing text out of the comparison.
  for (std::string line; std::getline(out, line) && !line.empty();) {
    written_section.push_back(line);
  }
  // The writer has its own order of keys within a section, so both sides are sorted and only the
  // set of lines counts.
  std::sort(section.begin(), section.end());
  std::sort(written_section.begin(), written_section.end());
  EXPECT_EQ(written_section, section);
  // The file sets verbose to a number above 100, so unknown keys would certainly have been logged.
  EXPECT_EQ(unknown_identifiers(), Lines{});
}

// ---- a write that cannot complete leaves the old file ----

std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order. Names beginning with a dot are listed too, which is
  // how a forgotten temporary file would show.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(GameConfTest, FailedWriteKeepsOldFile) {
  write_file("game.conf", "verbose=5\n");
  {
    // The default text does not fit into 512 bytes, so writing breaks off part way. The block ends
    // the cap's life before the checks that follow.
    FileSizeCap cap(512);
    EXPECT_EQ(write_game_conf(server), -1);
  }
  EXPECT_EQ(read_file("game.conf"), "verbose=5\n");
  EXPECT_EQ(directory_entries(), Lines{"game.conf"});  // no temporary left, nothing logged
}

TEST_F(GameConfTest, UnreplaceableTargetFails) {
  std::filesystem::create_directory("game.conf");
  // A file inside keeps the directory from being replaced or removed as an empty one.
  write_file("game.conf/keep", "x");
  EXPECT_EQ(write_game_conf(server), -1);
  EXPECT_EQ(read_file("game.conf/keep"), "x");
  // The new text must not stay behind under a temporary name when the final replacement fails.
  EXPECT_EQ(directory_entries(), Lines{"game.conf"});
}

TEST_F(GameConfTest, SymbolicLinkStaysALink) {
  std::filesystem::create_directory("conf");
  write_file("conf/real.conf", "old\n");
  std::filesystem::create_symlink("conf/real.conf", "game.conf");
  ASSERT_EQ(write_game_conf(server), 0);
  // Replacing the name game.conf itself would turn the link into a plain file and leave
  // conf/real.conf with its old text.
  EXPECT_TRUE(std::filesystem::is_symlink("game.conf"));
  EXPECT_EQ(read_file("conf/real.conf"), DEFAULT_GAME_CONF);
}

TEST_F(GameConfTest, LeftoversOfInterruptedReplacementsAndNothingElseAreRemoved) {
  const Lines leftovers = {".game.conf.new.123.0", ".game.conf.new.99999.42"};
  // Each name misses the pattern ".game.conf.new.<digits>.<digits>" in one respect: a number
  // absent or not numeric, something added at either end, another word or file name, or no leading
  // dot.
  const Lines kept = {".game.conf.new..1",        ".game.conf.new.1.",
                      ".game.conf.new.12",        ".game.conf.new.1.2.bak",
                      ".game.conf.new.x.1",       ".game.conf.old.1.2",
                      ".game.winlist.new.5.1",    "game.conf.new.1.2",
                      "x.game.conf.new.1.2"};
  for (const std::string& name : leftovers) write_file(name, "half a file");
  for (const std::string& name : kept) write_file(name, "keep");
  // The name fits the pattern, but this is a directory and must be left alone.
  std::filesystem::create_directory(".game.conf.new.7.7");

  Lines removed = remove_replacement_leftovers("game.conf");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, leftovers);
  Lines expected = kept;
  expected.push_back(".game.conf.new.7.7");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(directory_entries(), expected);

  // Through a symbolic link the leftovers sit beside the target.
  std::filesystem::create_directory("conf");
  write_file("conf/real.conf", "x");
  write_file("conf/.real.conf.new.4.0", "half");
  std::filesystem::create_symlink("conf/real.conf", "linked.conf");
  // The returned path includes the target's directory, so it can be used from the working
  // directory.
  EXPECT_EQ(remove_replacement_leftovers("linked.conf"), Lines{"conf/.real.conf.new.4.0"});
  EXPECT_FALSE(file_exists("conf/.real.conf.new.4.0"));
}

}  // namespace
