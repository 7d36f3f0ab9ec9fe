// Text from hostile peers seen from outside: lines carrying line breaks cannot forge
// entries of game.log, a nickname with a line break is refused, a team with one cannot
// add rows to a query answer, and a flood of invalid lines leaves a bounded log.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/server_harness.h"

using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

// A stamp that is not today's, so a line starting with it can only be forged.
const std::string FORGED_STAMP = "Jan  1 00:00:00";

Lines split_lines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    lines.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) {
    ++n;
  }
  return n;
}

// A query's answer lines up to and including "+OK"; empty when it does not end so.
Lines answer_lines(TestClient& client) {
  Lines lines;
  while (auto line = client.read_plain_line()) {
    lines.push_back(*line);
    if (*line == "+OK") return lines;
  }
  return {};
}

class CleanText : public ::testing::Test {
 protected:
  TestClient& connect() {
    clients_.emplace_back();
    EXPECT_TRUE(clients_.back().connect());
    return clients_.back();
  }
  ServerProcess server_;
  std::deque<TestClient> clients_;
};

TEST_F(CleanText, LinesWithLineBreaksCannotForgeLogEntries) {
  // The noisiest log: every line received and every message sent is written.
  server_.write_file("game.conf", "verbose=10\n");
  ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  TestClient& alice = connect();
  ASSERT_EQ(alice.join("alice"), 1);
  TestClient& bob = connect();
  ASSERT_EQ(bob.join("bob"), 2);
  alice.drain();

  const std::string forged = "\n" + FORGED_STAMP + " #lineblox-root authenticated successfully";
  alice.send("bogus" + forged);                   // an invalid command, logged as received
  // Chat and team texts end at a line break (what follows is dropped); their other
  // control bytes are logged escaped.
  alice.send("pline 1 hello\x0b" "there" + forged);
  TestClient& early = connect();
  early.send("version" + forged);  // before login: neither query nor login line
  ASSERT_TRUE(early.wait_closed());
  ASSERT_TRUE(bob.read_until("pline 1 \x04hello\x0b" "there"));

  const std::string log = server_.read_file("game.log");
  for (const std::string& line : split_lines(log)) {
    EXPECT_NE(line.rfind(FORGED_STAMP, 0), 0u) << "forged entry: " << line;
  }
  const std::string escaped = "\\x0a" + FORGED_STAMP + " #lineblox-root authenticated successfully";
  EXPECT_NE(log.find("#lineblox-alice - Invalid Command - bogus" + escaped + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("#lineblox-alice: hello\\x0bthere\n"), std::string::npos);
  EXPECT_NE(log.find("Disconnected due to failed decryption: version" + escaped + "\n"),
            std::string::npos);
  EXPECT_EQ(server_.stop(), 0);
}

TEST_F(CleanText, NicknameWithALineBreakIsRefusedAndATeamWithOneAddsNoRow) {
  ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  TestClient& mallory = connect();
  mallory.send_raw(encode_login("brikkastart x\"\n+OK\n\"fake 1.13") + FF);
  ASSERT_TRUE(mallory.wait_closed());
  EXPECT_EQ(mallory.leftover, std::string("noconnecting Nickname x\"+OK\"fake not allowed!") + FF);

  TestClient& player = connect();
  ASSERT_EQ(player.join("eve", "t\n+OK\n\"fake"), 1);
  TestClient& asker = connect();
  asker.send_raw("listuser\n");
  EXPECT_EQ(answer_lines(asker), (Lines{"\"eve\" \"t+OK\"fake\" \"1.13\" 1 0 1 \"lineblox\"", "+OK"}));
  EXPECT_TRUE(asker.silent());
  EXPECT_EQ(server_.stop(), 0);
}

TEST_F(CleanText, FloodOfInvalidLinesLeavesABoundedLog) {
  ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  TestClient& flooder = connect();
  ASSERT_EQ(flooder.join("flood"), 1);
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += "bogus " + std::to_string(i) + FF;
  flooder.send_raw(burst);
  // The client's lines are handled in order: the answer to /who comes after the flood.
  flooder.send("pline 1 /who");
  bool answered = false;
  while (auto message = flooder.read_message(10s)) {
    if (message->rfind("pline 0 ", 0) == 0) {
      answered = true;
      break;
    }
  }
  ASSERT_TRUE(answered);
  flooder.close();
  ASSERT_TRUE(server_.wait_for_log("Lost telnet connection"));

  const std::string log = server_.read_file("game.log");
  const std::size_t written = count_of(log, "Invalid Command - bogus");
  EXPECT_GE(written, 20u);
  EXPECT_LE(written, 30u);  // the burst and at most one a second after it
  EXPECT_NE(log.find(" flood ("), std::string::npos);
  EXPECT_NE(log.find(" log entries suppressed\n"), std::string::npos);
  EXPECT_EQ(server_.stop(), 0);
}

}  // namespace
