// Parsing of the server's command line and the texts it prints on request. Matching is
// exact and case-sensitive, as for any Unix program; nothing here touches the process.
#include "core/options.h"

#include "core/version.h"

namespace {

// Turns the argument list into a ServerOptions value and builds the strings that main and the
// server's start-up print. Nothing is kept between calls: each function works from its parameters
// and the constants below, and hands back a value of its own. The caller does the writing and
// decides whether to exit, so the texts carry their own line feeds.
constexpr std::string_view OPTION_VERSION = "--version";
constexpr std::string_view OPTION_HELP = "--help";
constexpr std::string_view OPTION_FOREGROUND = "--foreground";
constexpr std::string_view OPTION_FOREGROUND_SHORT = "-f";

constexpr std::string_view PROGRAM_NAME = "lineblox-server";
// Compared as text, so just this exact spelling of the wildcard is swapped for localhost in the
// start text.
constexpr std::string_view ANY_ADDRESS = "0.0.0.0";

// The port, file names and exit statuses are written out here by hand, so a change to TELNET_PORT
// or to an exit call does not reach this text by itself.
constexpr std::string_view HELP_TEXT =
    "Usage: lineblox-server [--foreground | -f] [--version] [--help]\n"
    "\n"
    "Multiplayer falling-block game server. Game clients connect on TCP port 31457;\n"
    "the same port answers plain-text queries (playerquery, version, listchan,\n"
    "listuser, getwinlist) before login.\n"
    "\n"
    "Every file lives in the working directory, which the server never changes:\n"
    "  game.conf     settings and preset channels (written with defaults when missing)\n"
    "  game.secure   the operator password, op_password=... (template written when missing)\n"
    "  game.winlist  the winlist, 4800 bytes\n"
    "  game.ban      banned IPv4 patterns, '*' for any octet\n"
    "  game.motd     message of the day\n"
    "  game.log      the log; 'verbose' in game.conf sets its detail (0 to 10)\n"
    "  game.pid      the process id (the 'pidfile' setting)\n"
    "\n"
    "It needs a dotted host name: set HOSTNAME when the machine's own name has no dot.\n"
    "\n"
    "Options:\n"
    "  -f, --foreground  do not fork or detach (for a service manager or a container);\n"
    "                    the pid file is written all the same\n"
    "  --version         print the version and exit\n"
    "  --help            print this text and exit\n"
    "Other arguments are ignored.\n"
    "\n"
    "Signals: SIGTERM or SIGINT disconnects every player, writes game.winlist,\n"
    "removes the pid file and exits with status 0; SIGHUP reads game.conf and\n"
    "game.secure again.\n"
    "Exit statuses: 0 started (or stopped cleanly), 1 start-up failed, 5 fork failed.\n";

}  // namespace

ServerOptions parse_server_options(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  // The loop has no early exit, so a foreground word still counts after --help.
  for (const std::string_view argument : arguments) {
    if (argument == OPTION_FOREGROUND || argument == OPTION_FOREGROUND_SHORT) {
      options.foreground = true;
    } else if (options.action == ServerOptions::RUN && argument == OPTION_VERSION) {
      // Leaving RUN closes both action branches for the rest of the loop: "--help --version -f"
      // gives SHOW_HELP with foreground set.
      options.action = ServerOptions::SHOW_VERSION;
    } else if (options.action == ServerOptions::RUN && argument == OPTION_HELP) {
      options.action = ServerOptions::SHOW_HELP;
    }
  }
  return options;
}

std::string server_version_text() {
  std::string text(PROGRAM_NAME);
  text += ' ';
  text += SERVER_VERSION;
  // Neither constant holds the joining dot: "1.13" and "16" become 1.13.16.
  text += '.';
  text += SERVER_BUILD;
  text += '\n';
  return text;
}

std::string server_help_text() { return std::string(HELP_TEXT); }

std::string server_start_text(std::string_view bindip, int port, std::string_view client,
                              int web_port) {
  // Listening on every address: the machine's own name reaches it from here.
  const std::string_view play_host = bindip == ANY_ADDRESS ? "localhost" : bindip;
  std::string text(PROGRAM_NAME);
  text += ' ';
  text += SERVER_VERSION;
  text += '.';
  text += SERVER_BUILD;
  text += " listening on ";
  text += bindip;
  text += ':';
  text += std::to_string(port);
  text += " (game and queries)\n";
  if (web_port != 0) {
    text += "and on ";
    text += bindip;
    text += ':';
    text += std::to_string(web_port);
    text += " (the page and its players)\n";
  }
  text += "play: ";
  text += client;
  text += ' ';
  text += play_host;
  text += " NICK\n";
  if (web_port != 0) {
    text += "or in a browser: http://";
    text += play_host;
    text += ':';
    text += std::to_string(web_port);
    text += "/\n";
  }
  text += "Ctrl-C stops the server\n";
  return text;
}
