// /winlist lines, /clear emptying the table and its file, and the answers of /save
// and /reset, including the files that cannot be written or read.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/settings.h"
#include "config/winlist.h"
#include "unit/fixture.h"

namespace {

// These tests put rows or settings straight into the server state, send a command as a channel
// member through run() and compare the exact messages the members received. Each received() call
// returns only what arrived since the previous one, so the order of commands and checks within a
// test matters. The configuration test also carries state from step to step through game.conf on
// disk.
class ConfigCommands : public ServerStateTest {};

using Messages = std::vector<std::string>;

// The row lands at the index the caller gives and nothing is sorted here, so callers pass rows
// already in rank order. Setting used to 1 marks the row as occupied; /clear is later checked by
// that flag going back to 0.
void put_row(WinlistTable& winlist, int i, char kind, const std::string& name,
             std::uint64_t score) {
  winlist[i].kind = kind;
  winlist[i].set_name(name);
  winlist[i].score = score;
  winlist[i].used = 1;
}

TEST_F(ConfigCommands, WinlistShowsTheTopRowsMarkingTheSender) {
  // 5000000000 is above 4294967295, so the score survives only if it stays 64 bits wide all the
  // way to the printed line.
  put_row(server.winlist, 0, KIND_PLAYER, "Bob", 5000000000ULL);
  put_row(server.winlist, 1, KIND_PLAYER, "bob", 12);
  put_row(server.winlist, 2, KIND_TEAM, "Red", 3);
  put_row(server.winlist, 3, KIND_TEAM, "red", 3);
  // Nick "Bob" and team "red" match rows 1 and 4 exactly, which get \x14; "bob" and "Red" differ
  // only in case and keep \x04.
  Client& me = member(channel("lobby"), "Bob", 1, {.team = "red"});

  run(me, "/WINLIST");
  EXPECT_EQ(received("Bob"), (Messages{"pline 0 \x05Top 10 Winlist",
                                       "pline 0 \x14" "1. 5000000000 - Player Bob",
                                       "pline 0 \x04" "2.   12 - Player bob",
                                       "pline 0 \x04" "3.    3 - Team Red",
                                       "pline 0 \x14" "4.    3 - Team red"}));
  run(me, "/winlist 2");
  EXPECT_EQ(received("Bob"), (Messages{"pline 0 \x05Top 2 Winlist",
                                       "pline 0 \x14" "1. 5000000000 - Player Bob",
                                       "pline 0 \x04" "2.   12 - Player bob"}));
  // None of these gets an answer, not even an error. 4294967297 is 2^32 + 1 and would pass as 1 if
  // cut to 32 bits.
  for (const std::string& text :
       std::vector<std::string>{"/winlist 0", "/winlist 101", "/winlist abc", "/winlist ",
                                "/winlistx", "/winlist 4294967297", "/winlist " + std::string(600, '9')}) {
    run(me, text);
    EXPECT_TRUE(received("Bob").empty()) << text;
  }
  // 100 is the highest count accepted; with four rows in use the answer is the heading plus four
  // lines.
  run(me, "/winlist 100");
  EXPECT_EQ(received("Bob").size(), 5u);
}

TEST_F(ConfigCommands, ClearEmptiesTableAndFileAndTellsTheSendersChannel) {
  put_row(server.winlist, 0, KIND_PLAYER, "Bob", 9);
  Channel& lobby = channel("lobby");
  Client& me = member(lobby, "me", 1);
  member(lobby, "mate", 2);
  member(channel("other"), "far", 1);
  me.level = 3;

  run(me, "/clear");
  EXPECT_EQ(server.winlist[0].used, 0);
  EXPECT_EQ(received("me"), Messages{"winlist"});
  EXPECT_EQ(received("mate"), Messages{"winlist"});
  EXPECT_TRUE(received("far").empty());
  const std::string file = read_file("game.winlist");
  // The size must hold before the loop, which indexes up to the last record.
  ASSERT_EQ(file.size(), WINLIST_FILE_SIZE);
  for (std::size_t row = 0; row < WINLIST_ROWS; ++row) {
    EXPECT_EQ(file[row * WINLIST_RECORD_SIZE + 40], 0) << row;
  }
  EXPECT_NE(read_file("game.log").find("#lobby-me cleared the winlist\n"), std::string::npos);
  run(me, "/winlist");
  EXPECT_EQ(received("me"), Messages{"pline 0 \x05Top 10 Winlist"});
}

TEST_F(ConfigCommands, SaveAndResetSayWhetherGameConfWasWrittenOrRead) {
  Client& me = member(channel("lobby"), "me", 1);
  me.level = 3;

  run(me, "/reset");
  EXPECT_EQ(received("me"), Messages{"pline 0 \x11No game configuration found!"});

  // A directory of that name makes opening the file for writing fail. It has to go again before
  // the second /save, which must succeed.
  std::filesystem::create_directory("game.conf");  // cannot be written as a file
  run(me, "/save");
  EXPECT_EQ(received("me"), Messages{"pline 0 \x11Game configuration could NOT be saved!"});
  EXPECT_NE(read_file("game.log").find("Game configuration could NOT be saved!\n"),
            std::string::npos);
  std::filesystem::remove("game.conf");

  server.settings.maxchannels = 7;
  run(me, "/save");
  EXPECT_EQ(received("me"),
            Messages{"pline 0 \x11Game configuration and Persistant Channel info saved"});
  // Changing the value after saving 7 proves that /reset reads the file: without it the limit
  // would stay 2.
  server.settings.maxchannels = 2;
  run(me, "/reset");
  EXPECT_EQ(received("me"),
            Messages{"pline 0 \x11Game configuration and Persistant Channel info loaded"});
  EXPECT_EQ(server.settings.maxchannels, 7);
}

}  // namespace
