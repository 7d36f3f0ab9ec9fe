// The server program. Everything it needs is in its working directory; the command
// line only asks for the version, the help text or a run in the foreground, and any
// other argument is ignored.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "daemon/server.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ServerOptions options = parse_server_options(arguments);
  if (options.action != ServerOptions::RUN) {
    const std::string text =
        options.action == ServerOptions::SHOW_VERSION ? server_version_text() : server_help_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  run_server(options.foreground);
}
