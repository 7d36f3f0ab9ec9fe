// The lineblox program: `lineblox [--port P] [--team T] HOST NICK` plays in the terminal,
// `--list HOST` prints what the server shows before login, `--bot ...` plays without a
// screen. A wrong command line is refused with status 64 before any connection.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bot_runner.h"
#include "connection.h"
#include "list_mode.h"
#include "protocol.h"
#include "terminal.h"

namespace {

// Reads the command line into options and plain words, then hands over to the listing, the bot or
// the terminal, whose result becomes the exit status. Options and words may come in any order,
// because the mode is chosen only after all arguments are read.
constexpr int EXIT_USAGE = 64;
constexpr int DEFAULT_THINK_MS = 200;
constexpr int MAX_PORT = 65535;

constexpr const char* USAGE =
    "usage: lineblox [--port P] [--team T] HOST NICK\n"
    "       lineblox --list [--port P] HOST\n"
    "       lineblox --bot [--games N] [--min-players P] [--think-ms M] [--port P] [--team T] HOST NICK\n";

int usage() {
  std::fputs(USAGE, stderr);
  return EXIT_USAGE;
}

// Accepts a whole decimal number from `low` to `high`; "12x" and an empty text fail. A number too
// large for long is clamped by strtol and then fails the range test, provided `high` is below the
// limit of long. On failure `value` keeps what it had.
bool read_number(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < low || n > high) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  bool bot = false;
  int port = client::DEFAULT_PORT;
  std::string team;
  client::BotOptions bot_options;
  bot_options.think_ms = DEFAULT_THINK_MS;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that lacks its value matches none of the value branches and ends as an unknown
    // option, with the usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "--list") {
      list = true;
    } else if (arg == "--bot") {
      bot = true;
    } else if (arg == "--port" && has_value) {
      if (!read_number(argv[++i], 1, MAX_PORT, port)) return usage();
    } else if (arg == "--team" && has_value) {
      team = argv[++i];
    } else if (arg == "--games" && has_value) {
      // 0 means no limit: the bot stops by count only when this is positive.
      if (!read_number(argv[++i], 0, 1000000, bot_options.games)) return usage();
    } else if (arg == "--min-players" && has_value) {
      if (!read_number(argv[++i], 1, client::MAX_PLAYERS, bot_options.min_players)) return usage();
    } else if (arg == "--think-ms" && has_value) {
      if (!read_number(argv[++i], 1, 60000, bot_options.think_ms)) return usage();
    } else if (arg.size() > 1 && arg.front() == '-') {
      // A lone "-" is too short for this test and counts as a word.
      return usage();
    } else {
      words.emplace_back(arg);
    }
  }
  if (list && !bot && words.size() == 1) return client::run_list(words[0], port);
  // This also refuses --list together with --bot, and --list with any number of words but one.
  if (list || words.size() != 2) return usage();
  if (!client::valid_nick(words[1])) {
    std::fputs("lineblox: a nickname has 1 to 30 characters and no blanks\n", stderr);
    return EXIT_USAGE;
  }
  if (team.size() > static_cast<std::size_t>(client::TEAM_MAX)) team.resize(client::TEAM_MAX);
  if (bot) {
    bot_options.host = words[0];
    bot_options.port = port;
    bot_options.nick = words[1];
    bot_options.team = team;
    return client::run_bot(bot_options);
  }
  return client::run_terminal({words[0], port, words[1], team});
}
