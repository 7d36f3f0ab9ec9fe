// The lineblox program: `lineblox [--port P] [--team T] HOST NICK` plays in the terminal,
// `--list HOST` prints what the server shows before login, `--bot ...` plays without a
// screen. A wrong command line is refused with status 64 before any connection, with a
// line that names the argument at fault.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/protocol.h"
#include "client/program/bot_runner.h"
#include "client/program/list_mode.h"
#include "client/tui/terminal.h"

namespace {

constexpr int EXIT_USAGE = 64;
constexpr int DEFAULT_THINK_MS = 200;
constexpr int MAX_PORT = 65535;
constexpr int MAX_GAMES = 1000000;
constexpr int MAX_THINK_MS = 60000;

constexpr const char* USAGE =
    "usage: lineblox [--port P] [--team T] HOST NICK\n"
    "       lineblox --list [--port P] HOST\n"
    "       lineblox --bot [--games N] [--min-players P] [--think-ms M] [--port P] [--team T] HOST "
    "NICK\n";

int usage(const std::string& reason) {
  std::fprintf(stderr, "lineblox: %s\n", reason.c_str());
  std::fputs(USAGE, stderr);
  return EXIT_USAGE;
}

// Digits only: no blank, sign or anything after them.
bool read_number(const char* text, int low, int high, int& value) {
  // strtol would skip leading blanks and accept a sign, so the first character is tested here;
  // this also refuses an empty string.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // "12x" stops at the x and is refused. A number too large for long comes back as LONG_MAX, which
  // is above the limits used here, so overflow fails the range test.
  if (*end != '\0' || n < low || n > high) return false;
  value = static_cast<int>(n);
  return true;
}

std::string range_error(std::string_view option, const char* given, int low, int high) {
  return std::string(option) + " takes a number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + given + "'";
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
  struct NumberOption {
    std::string_view name;
    int low;
    int high;
    // Points at a local of main or a field of bot_options, so a parsed value lands in place
    // without a branch for each option.
    int* value;
  };
  const NumberOption numbers[] = {
      {"--port", 1, MAX_PORT, &port},
      {"--games", 0, MAX_GAMES, &bot_options.games},
      {"--min-players", 1, client::MAX_PLAYERS, &bot_options.min_players},
      {"--think-ms", 1, MAX_THINK_MS, &bot_options.think_ms},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const NumberOption* number = nullptr;
    // number stays null for anything that is not a numeric option; the code below uses that to
    // tell --team from the numeric ones.
    for (const NumberOption& option : numbers) {
      if (arg == option.name) number = &option;
    }
    if (arg == "--list") {
      list = true;
    } else if (arg == "--bot") {
      bot = true;
    } else if (number != nullptr || arg == "--team") {
      if (!has_value) return usage(std::string(arg) + " needs a value");
      // Advancing i consumes the value, whatever it looks like: "--team --bot" sets the team to
      // "--bot" and does not turn on bot mode.
      const char* value = argv[++i];
      if (number == nullptr) {
        team = value;
      } else if (!read_number(value, number->low, number->high, *number->value)) {
        return usage(range_error(arg, value, number->low, number->high));
      }
    } else if (arg.size() > 1 && arg.front() == '-') {
      return usage("unknown option '" + std::string(arg) + "'");
    } else {
      // A lone "-" also ends up here, as the unknown-option test asks for more than one character.
      words.emplace_back(arg);
    }
  }
  // Checked after the whole command line is read, so the order of the two options does not matter.
  if (list && bot) return usage("--list and --bot do not go together");
  if (list) {
    // The word count is settled before words[0] is used, here for the host and below for host and
    // nickname.
    if (words.size() != 1)
      return usage("--list takes one HOST, not " + std::to_string(words.size()) + " words");
    return client::run_list(words[0], port);
  }
  if (words.size() != 2) {
    return usage("expected HOST and NICK, got " + std::to_string(words.size()) +
                 (words.size() == 1 ? " word" : " words"));
  }
  // Refused here, before a connection is made, while a long team name is merely cut to TEAM_MAX
  // bytes below.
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
