// Lines of a client in STATE_INIT, in process: the exact query answers over a scene
// of two channels, the login checks with their log lines and the scope of the
// nickname test, the provisional player number and the full channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/departure.h"
#include "config/settings.h"
#include "core/log.h"
#include "config/winlist.h"
#include "login/login_decoder.h"
#include "login/prelogin.h"
#include "unit/fixture.h"
#include "unit/login_lines.h"

namespace {

class PreloginTest : public ServerStateTest {
 protected:
  void SetUp() override {
    ServerStateTest::SetUp();
    lobby_ = &server.world.create_channel("lineblox");
    lobby_->topic = "fun";
    second_ = &server.world.create_channel("second");
    second_->priority = 60;
    second_->maxplayers = 4;
    second_->game_state = GAME_RUNNING;
    member(*lobby_, "Alice", 1, {.team = "red"});
    member(*lobby_, "Bob", 2, {.state = STATE_TEAM});
    member(*lobby_, "Ghost", 0, {.state = STATE_INIT});
    Client& carol = member(*second_, "Carol", 1, {.play = PLAY_ACTIVE});
    carol.level = 3;
    newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  }

  Outcome send_line(std::string line) { return handle_init_line(server, *newcomer_, line); }

  // What the newcomer received, without a server.winlist message (the game code sends it).
  using ServerStateTest::received;
  std::vector<std::string> received() {
    std::vector<std::string> out;
    for (std::string& m : received(*newcomer_)) {
      if (m.rfind("winlist", 0) != 0) out.push_back(std::move(m));
    }
    return out;
  }

  Channel* lobby_ = nullptr;
  Channel* second_ = nullptr;
  Client* newcomer_ = nullptr;
};

TEST_F(PreloginTest, QueriesAreAnsweredInPlainTextAndTheClientStays) {
  WinlistEntry& first = server.winlist[0];
  first.kind = KIND_PLAYER;
  first.name = {'A', 'l', 'i', 'c', 'e'};
  first.score = 12;
  first.used = 1;
  WinlistEntry& second = server.winlist[1];
  second.kind = KIND_TEAM;
  second.name = {'r', 'e', 'd'};
  second.score = 3;
  second.used = 1;

  struct Case {
    std::string line, answer;
  };
  const Case cases[] = {
      {"playerquery", "Number of players logged in: 2\n"},
      {"version", "1.13.16\n+OK\n"},
      {"VeRsIoN", "1.13.16\n+OK\n"},
      {"LISTCHAN", "\"lineblox\" \"fun\" 2 6 50 1\n\"second\" \"\" 1 4 60 2\n+OK\n"},
      {"listuser",
       "\"Alice\" \"red\" \"1.13\" 1 0 1 \"lineblox\"\n"
       "\"Carol\" \"\" \"1.13\" 1 1 3 \"second\"\n+OK\n"},
      {"getwinlist", "\"Alice\" p 12\n\"red\" t 3\n+OK\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send_line(c.line), Outcome::Kept) << c.line;
    EXPECT_EQ(peer(*newcomer_).bytes(), c.answer) << c.line;
  }
  EXPECT_EQ(newcomer_->state(), STATE_INIT);
  EXPECT_EQ(newcomer_->playernum, 3);
  EXPECT_FALSE(closed(*newcomer_));
}

TEST_F(PreloginTest, WinlistQueryIsLoggedWhateverTheVerbosity) {
  set_log_verbosity(0);
  send_line("getwinlist");
  EXPECT_EQ(peer(*newcomer_).bytes(), "+OK\n");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"host-???: GetWinlist request\n"});
}

TEST_F(PreloginTest, LoginChecksRefuseWithTheirMessageAndLogLine) {
  set_log_verbosity(9);
  const std::string a30(30, 'a');
  struct Case {
    std::string line;
    std::vector<std::string> messages;
    std::string log;
  };
  const Case cases[] = {
      {"abcdef", {}, "host-???: Disconnected due to invalid command (This can be normal)\n"},
      {"version ", {}, "host-???: Disconnected due to failed decryption: version \n"},
      {encode_login_line("brikkastart Dave"), {},
       "host-???: Disconnected due to invalid brikkastart: brikkastart Dave\n"},
      {encode_login_line("brikkastart SeRvEr 1.13"), {"noconnecting Nickname SeRvEr not allowed!"},
       "host-??? Disconnected due to invalid nickname: SeRvEr\n"},
      {encode_login_line("brikkastart Dave 1.12"),
       {"noconnecting Lineblox version (1.12) does not match Server's (1.13)!"},
       "Dave: Client version (1.12) not allowed!\n"},
      {encode_login_line("brikkastart " + a30 + "b 1.13"),
       {"noconnecting Lineblox version (b) does not match Server's (1.13)!"},
       a30 + ": Client version (b) not allowed!\n"},
      // Players of any channel hold their nickname, in any case.
      {encode_login_line("brikkastart ALICE 1.13"), {"noconnecting Nickname already exists on server!"},
       "host-???: Disconnected since nickname already exists on server: ALICE\n"},
      {encode_login_line("brikkastart bob 1.13"), {"noconnecting Nickname already exists on server!"},
       "host-???: Disconnected since nickname already exists on server: bob\n"},
      {encode_login_line("brikkastart carol 1.13"), {"noconnecting Nickname already exists on server!"},
       "host-???: Disconnected since nickname already exists on server: carol\n"},
  };
  for (const Case& c : cases) {
    std::remove(LOG_FILE);
    const int members = count_members(*lobby_);
    ASSERT_EQ(send_line(c.line), Outcome::Removed) << c.line;
    EXPECT_EQ(received(), c.messages) << c.line;
    EXPECT_TRUE(closed(*newcomer_)) << c.line;
    EXPECT_EQ(count_members(*lobby_), members - 1) << c.line;
    EXPECT_EQ(log_lines().back(), c.log) << c.line;
    newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  }
}

// A login line whose text decodes exactly to `text`: some bytes (0xFF, small ones)
// decode only after certain encoded bytes, so look for a seed that lets them through.
std::string login_line_for(const std::string& text) {
  for (int seed = 0; seed < 255; ++seed) {
    std::string candidate = encode_login_line(text, "618", seed);
    std::string decoded = candidate;
    if (decode_login(decoded) == 0 && hex_to_text(decoded) == text) return candidate;
  }
  return {};
}

TEST_F(PreloginTest, NicknameCarryingTheTerminatorOrAControlByteIsRefused) {
  // Such a byte would forge a message inside every text naming the player, or a line
  // of the log or of a query answer. The refusal names it without those bytes.
  set_log_verbosity(9);
  const std::string nicks[] = {"ev\xffkick", "ev\nkick", "ev\rkick", "ev\tkick", "ev\x01kick",
                               "ev\x1f" "kick", "\nevkick\n"};
  for (const std::string& nick : nicks) {
    const std::string line = login_line_for("brikkastart " + nick + " 1.13");
    ASSERT_FALSE(line.empty()) << nick;
    std::remove(LOG_FILE);
    ASSERT_EQ(send_line(line), Outcome::Removed) << nick;
    EXPECT_EQ(received(), std::vector<std::string>{"noconnecting Nickname evkick not allowed!"})
        << nick;
    EXPECT_EQ(log_lines(), std::vector<std::string>{
                               "host-??? Disconnected due to invalid nickname: evkick\n"})
        << nick;
    newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  }
  // Bytes from 32 up are a nickname's own: DEL and bytes past 127 (but 0xFF) log in.
  ASSERT_EQ(send_line(login_line_for("brikkastart \x7f\xc3\xa9 1.13")), Outcome::Kept);
  EXPECT_EQ(received(), std::vector<std::string>{"playernum 3"});
}

TEST_F(PreloginTest, QueryAnswersCarryNoLineBreakFromAClient) {
  // Every field a client chose, with line breaks and a forged row inside it.
  Client& alice = *find_player(*lobby_, 1);
  alice.team = "red\n+OK\n\"fake\" \"\" \"1.13\" 9 0 1 \"x\"";
  alice.version = "1.\r13";
  lobby_->topic = "fun\n\"forged\" \"\" 0 6 50 1";
  Channel& odd = server.world.create_channel("od\x0c" "d\n");
  member(odd, "Zed\x01\x7f", 1);
  WinlistEntry& row = server.winlist[0];
  row.kind = KIND_TEAM;
  row.name = {'t', '\n', '+', 'O', 'K'};
  row.score = 5;
  row.used = 1;

  const std::string answers[][2] = {
      {"listuser",
       "\"Alice\" \"red+OK\"fake\" \"\" \"1.13\" 9 0 1 \"x\"\" \"1.13\" 1 0 1 \"lineblox\"\n"
       "\"Carol\" \"\" \"1.13\" 1 1 3 \"second\"\n"
       "\"Zed\" \"\" \"1.13\" 1 0 1 \"odd\"\n+OK\n"},
      {"listchan",
       "\"lineblox\" \"fun\"forged\" \"\" 0 6 50 1\" 2 6 50 1\n\"second\" \"\" 1 4 60 2\n"
       "\"odd\" \"\" 1 6 50 1\n+OK\n"},
      {"getwinlist", "\"t+OK\" t 5\n+OK\n"},
  };
  for (const auto& [query, answer] : answers) {
    EXPECT_EQ(send_line(query), Outcome::Kept) << query;
    EXPECT_EQ(peer(*newcomer_).bytes(), answer) << query;
  }
}

TEST_F(PreloginTest, AcceptedLoginTakesTheLowestFreeNumberAndWaitsForItsTeam) {
  newcomer_->team = "stale";
  // A nickname held only by a client still in STATE_INIT is free.
  ASSERT_EQ(send_line(encode_login_line("brikkastart ghost 1.13", "31415", 0x10)), Outcome::Kept);
  EXPECT_EQ(received(), std::vector<std::string>{"playernum 3"});
  const Client& client = *newcomer_;
  EXPECT_EQ(client.state(), STATE_TEAM);
  EXPECT_EQ(client.nick, "ghost");
  EXPECT_EQ(client.version, "1.13");
  EXPECT_EQ(client.team, "");
  EXPECT_EQ(count_players(*lobby_), 3);

  // Numbers are reused lowest first: with 1, 2 and 3 held and 2 gone, 2 then 4.
  disconnect(*find_player(*lobby_, 2), EndReason::PeerLeft);
  newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  ASSERT_EQ(send_line(encode_login_line("brikkastart Dave 1.13")), Outcome::Kept);
  EXPECT_EQ(received(), std::vector<std::string>{"playernum 2"});
  newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  ASSERT_EQ(send_line(encode_login_line("brikkastart Erin 1.13")), Outcome::Kept);
  EXPECT_EQ(received(), std::vector<std::string>{"playernum 4"});
}

TEST_F(PreloginTest, FullChannelRefusesQueriesAndLoginsAlike) {
  set_log_verbosity(9);
  for (const std::string line : {"playerquery", "x", "listchan"}) {
    lobby_->maxplayers = 2;
    ASSERT_EQ(send_line(line), Outcome::Removed) << line;
    EXPECT_EQ(received(), std::vector<std::string>{"noconnecting Server is Full!"}) << line;
    EXPECT_TRUE(closed(*newcomer_));
    EXPECT_EQ(log_lines().back(), "host-???: Disconnected because of FULL server.\n");
    newcomer_ = &member(*lobby_, "???", 0, {.state = STATE_INIT});
  }
  lobby_->maxplayers = 0;
  EXPECT_EQ(send_line("version"), Outcome::Removed);
}

}  // namespace
