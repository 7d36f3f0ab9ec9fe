// Admission and login seen from outside: the plain queries, the full entry of two and
// three players with the exact messages each side receives, every refusal before and
// at login, the full server, player numbers reused and the ban list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

// The messages a client received up to the server's close; nullopt when it stays open.
std::optional<std::vector<std::string>> messages_until_closed(TestClient& client) {
  if (!client.wait_closed()) return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = client.leftover.find(FF, start)) != std::string::npos; start = at + 1) {
    out.push_back(client.leftover.substr(start, at - start));
  }
  if (start < client.leftover.size()) out.push_back(client.leftover.substr(start));
  return out;
}

// A query's answer lines up to and including "+OK" (or the one line of playerquery).
std::vector<std::string> plain_lines(TestClient& client, std::size_t count) {
  std::vector<std::string> lines;
  while (lines.size() < count) {
    auto line = client.read_plain_line();
    if (!line) break;
    lines.push_back(*line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.start_ok()); }

  TestClient& connect() { return table_.connect(); }
  // The other players' news of the arrival is left for the test to read.
  TestClient& joined(const std::string& nick, const std::string& team = "", int number = 0) {
    return table_.enter(nick, team, number);
  }

  ServerProcess server_;
  Table table_;
};

TEST_F(LoginTest, QueriesAreAnsweredInPlainTextAndTheConnectionStaysOpen) {
  TestClient& alice = joined("Alice", "red");
  TestClient& q = connect();
  const struct {
    std::string line;
    Lines answer;
  } cases[] = {
      {"playerquery", {"Number of players logged in: 1"}},
      {"version", {"1.13.16", "+OK"}},
      {"listchan", {"\"lineblox\" \"\" 1 6 50 1", "+OK"}},
      {"listuser", {"\"Alice\" \"red\" \"1.13\" 1 0 1 \"lineblox\"", "+OK"}},
      {"getwinlist", {"+OK"}},
      {"PlayerQuery", {"Number of players logged in: 1"}},
      {"VERSION", {"1.13.16", "+OK"}},
  };
  for (const auto& c : cases) {
    q.send(c.line);
    EXPECT_EQ(plain_lines(q, c.answer.size()), c.answer) << c.line;
  }
  q.send_raw("version\n");  // a line feed ends a line as well
  EXPECT_EQ(plain_lines(q, 2), (Lines{"1.13.16", "+OK"}));
  // A query connection's barrier is its next query: its answer comes next and alone.
  q.send("playerquery");
  EXPECT_EQ(plain_lines(q, 1), Lines{"Number of players logged in: 1"});
  EXPECT_TRUE(q.leftover.empty());
  EXPECT_EQ(table_.sync(alice), Lines{});
}

TEST_F(LoginTest, QueryWordWithTrailingBytesIsALoginAttemptAndEndsTheConnection) {
  for (const std::string line : {"version ", "listchan\r", "getwinlist x"}) {
    TestClient& q = connect();
    q.send(line);
    EXPECT_EQ(messages_until_closed(q), Lines{}) << line;
  }
}

TEST_F(LoginTest, TwoAndThreePlayersEnterAndLearnOfEachOtherNewestFirst) {
  server_.write_file("game.motd", "\nWelcome to Lineblox\n\n   Have fun\n");
  const Lines motd{"pline 0 Welcome to Lineblox", "pline 0 Have fun"};

  TestClient& alice = connect();
  ASSERT_EQ(alice.login("Alice"), 1);
  alice.send("team 1 red");
  auto before = alice.read_until(greeting("Alice"));
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, motd);
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Alice New connection\n"));

  TestClient& bob = joined("Bob", "blue", 2);
  Lines expected{"playerjoin 1 Alice", "team 1 red"};
  expected.insert(expected.end(), motd.begin(), motd.end());
  expected.push_back(greeting("Bob"));
  EXPECT_EQ(bob.entry, expected);
  EXPECT_EQ(table_.sync(alice), (Lines{"playerjoin 2 Bob", "team 2 blue"}));

  TestClient& carol = joined("Carol", "", 3);
  expected = {"playerjoin 2 Bob", "team 2 blue", "playerjoin 1 Alice", "team 1 red"};
  expected.insert(expected.end(), motd.begin(), motd.end());
  expected.push_back(greeting("Carol"));
  EXPECT_EQ(carol.entry, expected);
  const Lines about_carol{"playerjoin 3 Carol", "team 3 "};
  EXPECT_EQ(table_.sync(alice), about_carol);
  EXPECT_EQ(table_.sync(bob), about_carol);

  // A departure is seen by everybody still there.
  bob.close();
  EXPECT_EQ(alice.read_message(), "playerleave 2");
  EXPECT_EQ(carol.read_message(), "playerleave 2");
  EXPECT_TRUE(server_.wait_for_log(" #lineblox-Bob Lost telnet connection from localhost\n"));
  EXPECT_EQ(table_.sync(alice), Lines{});
  EXPECT_EQ(table_.sync(carol), Lines{});
}

TEST_F(LoginTest, RefusedLoginsGetOneNoconnectingMessageOrNothingAndAreClosed) {
  TestClient& alice = joined("Alice");
  const std::string a31(31, 'A');
  const struct {
    std::string line;
    Lines messages;
  } cases[] = {
      {encode_login("brikkastart SeRvEr 1.13"), {"noconnecting Nickname SeRvEr not allowed!"}},
      {encode_login("brikkastart Dave 1.12"),
       {"noconnecting Lineblox version (1.12) does not match Server's (1.13)!"}},
      {encode_login("brikkastart aLiCe 1.13"), {"noconnecting Nickname already exists on server!"}},
      {encode_login("brikkastart " + a31 + " 1.13"),
       {"noconnecting Lineblox version (A) does not match Server's (1.13)!"}},
      {encode_login("brikkastart Dave"), {}},
      {encode_login("brikkastart Dave 1.13", 0x4f, "1234567"), {}},  // period 7: not readable
      {"0123456789ABCDEF0123456789", {}},
      {"abcdef", {}},
      {"x", {}},
  };
  for (const auto& c : cases) {
    TestClient& client = connect();
    client.send(c.line);
    EXPECT_EQ(messages_until_closed(client), c.messages) << c.line;
  }
  EXPECT_EQ(table_.sync(alice), Lines{});

  // A 30-byte nickname followed by the version is fine.
  EXPECT_EQ(connect().login(std::string(30, 'N')), 2);
}

TEST_F(LoginTest, WrongTeamStatementClosesTheConnectionSilently) {
  TestClient& alice = joined("Alice");
  for (const std::string line : {"team 2", "Team 2 x", "TEAM 2 ", "team 3 x", "team 02 x"}) {
    TestClient& client = connect();
    ASSERT_EQ(client.login("Bob"), 2) << line;
    client.send(line);
    EXPECT_EQ(messages_until_closed(client), Lines{}) << line;
  }
  EXPECT_EQ(table_.sync(alice), Lines{});
  EXPECT_TRUE(server_.wait_for_log(" Incorrect TEAM statement - team 2!\n"));
  // The prefix alone, trailing space included, is an empty team.
  EXPECT_EQ(joined("Bob", "", 2).entry, (Lines{"playerjoin 1 Alice", "team 1 ", greeting("Bob")}));
  EXPECT_EQ(table_.sync(alice), (Lines{"playerjoin 2 Bob", "team 2 "}));
}

TEST_F(LoginTest, SeventhPlayerIsRefusedAndSoIsAWaitingClientsQuery) {
  for (const char* nick : {"P1", "P2", "P3", "P4", "P5"}) joined(nick);
  TestClient& waiting = connect();  // placed while there is room
  // No barrier reaches a connection before login (a query would use it up), so a
  // short wait lets the server take it in before the sixth player does.
  ASSERT_TRUE(waiting.silent(100ms));
  TestClient& sixth = joined("P6", "", 6);

  waiting.send("playerquery");
  EXPECT_EQ(messages_until_closed(waiting), Lines{"noconnecting Server is Full!"});

  TestClient& seventh = connect();
  EXPECT_EQ(messages_until_closed(seventh), Lines{"noconnecting Server is Full!"});
  EXPECT_TRUE(server_.wait_for_log(" Server FULL - Denying\n"));

  sixth.close();
  TestClient& again = connect();
  again.send("playerquery");
  EXPECT_EQ(again.read_plain_line(), "Number of players logged in: 5");
}

TEST_F(LoginTest, PlayerNumbersAreReusedLowestFirst) {
  TestClient& p1 = joined("One", "", 1);
  joined("Two", "", 2);
  TestClient& p3 = joined("Three", "", 3);
  joined("Four", "", 4);
  table_.sync(p1);
  p3.close();
  EXPECT_EQ(p1.read_until("playerleave 3"), Lines{});
  EXPECT_EQ(connect().login("Five"), 3);
  EXPECT_EQ(connect().login("Six"), 5);
}

TEST_F(LoginTest, BannedAddressIsRefusedBeforeAnythingElse) {
  server_.write_file("game.ban", "127.0.0.1\n");
  TestClient& client = connect();
  EXPECT_EQ(client.read_message(), "noconnecting You are banned from server!");
  EXPECT_TRUE(client.wait_closed());
  EXPECT_TRUE(client.leftover.empty());
}

}  // namespace
