// The server's command line. It knows four words and ignores every other argument,
// so scripts that pass arguments to it keep working. The texts printed for --version
// and --help live here as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ServerOptions {
  enum Action { RUN, SHOW_VERSION, SHOW_HELP };
  Action action = RUN;
  // Stay in the foreground: no fork, no detaching, standard descriptors kept open.
  bool foreground = false;
};

// The arguments after the program name. The first of --version and --help decides
// what is shown; --foreground or -f anywhere sets `foreground`.
ServerOptions parse_server_options(const std::vector<std::string_view>& arguments);

// "lineblox-server 1.13.16\n", with the version the server answers on its port.
std::string server_version_text();
// What the server does, its files, signals and options.
std::string server_help_text();

// Where a server started in the foreground listens and how to play on it, printed once it
// serves: every address it listens on is named here. `bindip` as in game.conf, `port` the
// game port, `client` the game client's command (its path when known), `web_port` the web
// port (0: off, and not named).
std::string server_start_text(std::string_view bindip, int port, std::string_view client,
                              int web_port = 0);
