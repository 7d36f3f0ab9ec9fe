// The terminal client under tmux: it logs in and shows the fields and the partyline, a
// chat line typed into it reaches a bot in the same channel, and every way out (q,
// Ctrl-C, SIGTERM, a lost connection, a refusal) leaves the terminal as it was: the same tty
// settings and no alternate screen. A game against a bot shows the screen's parts that
// follow it: the status, the ghost and the falling piece, the event log, the help box
// with the specials' legend, the end-of-game banner; the operator is marked and a key
// that needs the operator's rights says so; a bindings file changes the keys.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_processes.h"
#include "support/server_harness.h"

using namespace client_e2e;

namespace {

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start_ok();
    socket = server.path("tmux.sock");
  }
  void TearDown() override { run_command(tmux("kill-server") + " 2>/dev/null"); }

  std::string tmux(const std::string& args) const {
    return "tmux -S " + quoted(socket) + " " + args;
  }

  // A shell in an 80 x 24 tmux pane that records the tty settings, runs the client with
  // `args`, and records its exit status and the settings again.
  void start_client(const std::string& args, const std::string& env = "",
                    const std::string& size = "-x 80 -y 24") {
    const std::string script = "cd " + quoted(server.dir()) + "; stty -g > before.txt; " + env +
                               " " LINEBLOX_BINARY " " + args +
                               " 2> client.err; echo $? > status.txt; stty -g > after.txt";
    run_command(tmux("new-session -d -s t " + size + " " +
                     quoted("export LC_ALL=C.UTF-8; exec sh")));
    run_command(tmux("send-keys -t t " + quoted(script) + " Enter"));
  }
  std::string screen() const { return run_command(tmux("capture-pane -p -t t")); }
  bool screen_shows(const std::string& text, Millis limit = Millis(5000)) const {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, limit);
  }
  void keys(const std::string& args) const { run_command(tmux("send-keys -t t " + args)); }
  // The client's exit status once the shell has recorded it.
  std::string exit_status() const {
    wait_until(
        [&] { return server.file_exists("after.txt") && !server.read_file("after.txt").empty(); },
        Millis(5000));
    return server.read_file("status.txt");
  }
  void expect_terminal_restored() const {
    EXPECT_EQ(server.read_file("after.txt"), server.read_file("before.txt"));
    EXPECT_EQ(run_command(tmux("display -p -t t '#{alternate_on}'")), "0\n");
  }

  e2e::ServerProcess server;
  std::string socket;
};

TEST_F(TerminalE2E, ShowsTheChannelChatsAndQuits) {
  ChildProcess bot({"--bot", "--min-players", "6", "--think-ms", "50", "127.0.0.1", "Robo"},
                   server.path("bot.out"), server.path("bot.err"));
  ASSERT_TRUE(wait_until(
      [&] { return server.read_file("game.log").find("Robo New connection") != std::string::npos; },
      Millis(5000)));
  start_client("127.0.0.1 Human");
  ASSERT_TRUE(screen_shows("has joined channel #lineblox")) << screen();
  const std::string shown = screen();
  EXPECT_NE(shown.find("2 Human"), std::string::npos) << "own field title\n" << shown;
  EXPECT_NE(shown.find("1 @Robo"), std::string::npos) << "the bot's small field, the operator\n"
                                                      << shown;
  EXPECT_NE(shown.find("Specials:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("F1 help  Tab chat  w wins  q quit"), std::string::npos)
      << "the whole hint\n"
      << shown;
  EXPECT_NE(shown.find("(Tab to chat)"), std::string::npos) << shown;

  keys("Tab");
  keys("-l " + quoted("hello robo"));
  keys("Enter");
  EXPECT_TRUE(wait_until(
      [&] { return server.read_file("bot.err").find("<Human> hello robo") != std::string::npos; },
      Millis(5000)))
      << server.read_file("bot.err");
  EXPECT_TRUE(screen_shows("<Human> hello robo")) << screen();

  keys("Tab");
  keys("q");
  EXPECT_EQ(exit_status(), "0\n");
  expect_terminal_restored();
  EXPECT_EQ(screen().find("Tab to chat"), std::string::npos) << "the game screen is gone";
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(TerminalE2E, SignalsRestoreTheTerminal) {
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C", [&] { keys("C-c"); }, "130\n"},
      {"SIGTERM",
       [&] {
         const std::string shell = run_command(tmux("display -p -t t '#{pane_pid}'"));
         const std::string pid = run_command("ps -o pid= --ppid " + shell);
         ASSERT_GT(std::atoi(pid.c_str()), 0) << "no client process under the shell";
         ::kill(static_cast<pid_t>(std::atoi(pid.c_str())), SIGTERM);
       },
       "143\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    socket = server.path(std::string("tmux-") + c.name + ".sock");
    start_client("127.0.0.1 Human");
    ASSERT_TRUE(screen_shows("has joined channel")) << screen();
    c.send();
    EXPECT_EQ(exit_status(), c.status);
    expect_terminal_restored();
    run_command(tmux("kill-server"));
    std::remove(server.path("after.txt").c_str());
    // The server has seen the client go before the next one takes the same name.
    ASSERT_TRUE(server.wait_for_log("Lost telnet connection")) << c.name;
    server.write_file("game.log", "");
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(TerminalE2E, LostConnectionRestoresTheTerminalAndSaysSo) {
  start_client("127.0.0.1 Human");
  ASSERT_TRUE(screen_shows("has joined channel")) << screen();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(exit_status(), "1\n");
  expect_terminal_restored();
  EXPECT_NE(server.read_file("client.err").find("was lost"), std::string::npos);
}

TEST_F(TerminalE2E, RefusalIsShownInWords) {
  ChildProcess bot({"--bot", "--min-players", "6", "127.0.0.1", "Robo"}, server.path("bot.out"),
                   server.path("bot.err"));
  ASSERT_TRUE(wait_until(
      [&] { return server.read_file("game.log").find("Robo New connection") != std::string::npos; },
      Millis(5000)));
  start_client("127.0.0.1 robo");
  EXPECT_EQ(exit_status(), "2\n");
  expect_terminal_restored();
  EXPECT_NE(server.read_file("client.err").find("Nickname already exists on server!"),
            std::string::npos)
      << server.read_file("client.err");
  EXPECT_EQ(server.stop(), 0);
}

// The line of the screen that holds `text`, or "".
std::string line_with(const std::string& screen, const std::string& text) {
  const auto at = screen.find(text);
  if (at == std::string::npos) return {};
  const auto start = screen.rfind('\n', at);
  const auto end = screen.find('\n', at);
  return screen.substr(start == std::string::npos ? 0 : start + 1,
                       end == std::string::npos
                           ? std::string::npos
                           : end - (start == std::string::npos ? 0 : start + 1));
}

TEST_F(TerminalE2E, FollowsAGameAgainstABot) {
  ChildProcess bot({"--bot", "--min-players", "2", "--think-ms", "100", "127.0.0.1", "Robo"},
                   server.path("bot.out"), server.path("bot.err"));
  ASSERT_TRUE(server.wait_for_log("Robo New connection"));
  start_client("127.0.0.1 Human");
  ASSERT_TRUE(screen_shows("PLAYING")) << screen();
  ASSERT_TRUE(screen_shows("*** A new game has started")) << screen();
  std::string shown = screen();
  EXPECT_NE(shown.find("[]"), std::string::npos) << "the falling piece\n" << shown;
  EXPECT_NE(shown.find("::"), std::string::npos) << "its landing place\n" << shown;

  // The help: a box over the screen with the specials' legend, nothing of the screen
  // below showing inside it.
  keys("F1");
  ASSERT_TRUE(screen_shows("a = Add Line")) << screen();
  shown = screen();
  for (const std::string legend : {"a = Add Line", "s = Switch Fields", "o = Block Bomb", "z/i"}) {
    const std::string row = line_with(shown, legend);
    ASSERT_FALSE(row.empty()) << legend << "\n" << shown;
    const auto left = row.find("\u2502 ");
    const auto right = row.rfind("\u2502");
    ASSERT_NE(left, std::string::npos) << row;
    ASSERT_GT(right, left) << row;
    const std::string inside = row.substr(left + 4, right - left - 4);
    EXPECT_EQ(inside.find(" . ."), std::string::npos) << "the field shows through: " << row;
  }
  keys("F1");
  ASSERT_TRUE(
      wait_until([&] { return screen().find("a = Add Line") == std::string::npos; }, Millis(3000)));
  // The quit question during a game: boxed; "n" keeps playing.
  keys("q");
  ASSERT_TRUE(screen_shows("A game is on. Quit? (y/n)")) << screen();
  EXPECT_NE(line_with(screen(), "Quit? (y/n)").find("\u2502 A game is on. Quit? (y/n) \u2502"),
            std::string::npos)
      << screen();
  keys("n");
  ASSERT_TRUE(
      wait_until([&] { return screen().find("Quit? (y/n)") == std::string::npos; }, Millis(3000)));

  // Dropping every piece at once loses the game: the bot wins, and the banner says so
  // for a while even when the bot starts the next game at once.
  for (int i = 0; i < 25 && screen().find("won the game") == std::string::npos; ++i) keys("Space");
  ASSERT_TRUE(screen_shows("---- Robo won the game ----")) << screen();
  EXPECT_TRUE(screen_shows("*** Robo won the game")) << screen();
  EXPECT_NE(server.read_file("bot.out").find("game 1: winner Robo"), std::string::npos);

  keys("C-c");
  EXPECT_EQ(exit_status(), "130\n");
  expect_terminal_restored();
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(TerminalE2E, OperatorRightsAndAKeysFile) {
  run_command("mkdir -p " + quoted(server.path("config/lineblox")));
  server.write_file("config/lineblox/keys", "start x\njump j\n");
  ChildProcess bot({"--bot", "--min-players", "6", "127.0.0.1", "Robo"}, server.path("bot.out"),
                   server.path("bot.err"));
  ASSERT_TRUE(server.wait_for_log("Robo New connection"));
  start_client("127.0.0.1 Human", "XDG_CONFIG_HOME=" + quoted(server.path("config")),
               "-x 120 -y 40");
  ASSERT_TRUE(screen_shows("has joined channel")) << screen();
  EXPECT_TRUE(screen_shows("*** Robo is the channel operator now")) << screen();
  EXPECT_TRUE(screen_shows("line 2: unknown action 'jump'")) << screen();
  EXPECT_NE(screen().find("1 @Robo"), std::string::npos) << screen();
  keys("x");
  EXPECT_TRUE(screen_shows("*** Only the channel operator (Robo) can start a game")) << screen();
  // At 120 x 40 the other fields are full height: the bot's column of 22 rows and a title.
  EXPECT_TRUE(screen_shows("NO GAME")) << screen();
  keys("q");
  EXPECT_EQ(exit_status(), "0\n");
  EXPECT_EQ(server.stop(), 0);
}

// The operator kicks the bot; the bot ends and says why.
TEST_F(TerminalE2E, AKickedClientSaysWhy) {
  start_client("127.0.0.1 Human");
  ASSERT_TRUE(screen_shows("has joined channel")) << screen();
  EXPECT_NE(screen().find("1 @Human"), std::string::npos) << screen();
  EXPECT_NE(screen().find("s go S stop p pause F1 help Tab chat w q"), std::string::npos)
      << "the operator's keys in 41 columns\n" << screen();
  ChildProcess bot({"--bot", "--min-players", "6", "127.0.0.1", "Robo"}, server.path("bot.out"),
                   server.path("bot.err"));
  ASSERT_TRUE(screen_shows("*** Robo joined as player 2")) << screen();
  keys("Tab");
  keys("-l " + quoted("/kick 2"));
  keys("Enter");
  EXPECT_EQ(bot.wait(Millis(5000)), 1);
  EXPECT_NE(server.read_file("bot.err").find("lineblox: connection lost: "), std::string::npos)
      << server.read_file("bot.err");
  EXPECT_TRUE(screen_shows("*** Robo was kicked")) << screen();
  keys("Tab");
  keys("q");
  EXPECT_EQ(exit_status(), "0\n");
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
