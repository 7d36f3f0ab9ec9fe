// The server's command line: which words it knows, which it ignores, and which of
// --version and --help wins when both are given.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace {

TEST(ServerOptions, CommandLineTable) {
  using A = ServerOptions::Action;
  const struct {
    std::vector<std::string_view> arguments;
    A action;
    bool foreground;
  } cases[] = {
      {{}, A::RUN, false},
      {{"--foreground"}, A::RUN, true},
      {{"-f"}, A::RUN, true},
      {{"--version"}, A::SHOW_VERSION, false},
      {{"--help"}, A::SHOW_HELP, false},
      {{"--help", "--version"}, A::SHOW_HELP, false},
      {{"--version", "--help"}, A::SHOW_VERSION, false},
      {{"-f", "--version"}, A::SHOW_VERSION, true},
      // Unknown words, near misses and stray values are ignored, wherever they stand.
      {{"--verbose", "game.conf", "-x"}, A::RUN, false},
      {{"--VERSION", "-help", "-h", "--foreground=yes", "-F", "-fv", "--"}, A::RUN, false},
      {{"extra", "-f", "more"}, A::RUN, true},
      {{""}, A::RUN, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto argument : c.arguments) shown.append(argument).append(" ");
    SCOPED_TRACE(shown);
    const ServerOptions options = parse_server_options(c.arguments);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.foreground, c.foreground);
  }
}

TEST(ServerOptions, VersionTextIsTheOneTheServerAnswers) {
  EXPECT_EQ(server_version_text(), "lineblox-server 1.13.16\n");
  const std::string help = server_help_text();
  EXPECT_EQ(help.rfind("Usage: lineblox-server ", 0), 0u);
  for (const char* word : {"--foreground", "--version", "--help", "31457", "game.secure",
                           "game.winlist", "HOSTNAME", "SIGTERM"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace

TEST(ServerOptions, StartTextNamesTheAddressAndHowToPlay) {
  const struct {
    std::string_view bindip;
    int port;
    std::string_view client;
    std::string text;
    int web_port = 0;
  } cases[] = {
      {"0.0.0.0", 31457, "lineblox",
       "lineblox-server 1.13.16 listening on 0.0.0.0:31457 (game and queries)\n"
       "play: lineblox localhost NICK\n"
       "Ctrl-C stops the server\n"},
      // Bound to one address: that address is the one to play on.
      {"192.0.2.7", 31457, "/src/build/lineblox",
       "lineblox-server 1.13.16 listening on 192.0.2.7:31457 (game and queries)\n"
       "play: /src/build/lineblox 192.0.2.7 NICK\n"
       "Ctrl-C stops the server\n"},
      // With the web port: its address, and the page's address to open.
      {"0.0.0.0", 31457, "lineblox",
       "lineblox-server 1.13.16 listening on 0.0.0.0:31457 (game and queries)\n"
       "and on 0.0.0.0:31458 (the page and its players)\n"
       "play: lineblox localhost NICK\n"
       "or in a browser: http://localhost:31458/\n"
       "Ctrl-C stops the server\n",
       31458},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_start_text(c.bindip, c.port, c.client, c.web_port), c.text);
  }
}
