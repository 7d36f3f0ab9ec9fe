// `lineblox --list HOST`: the channel list, the players online and the winlist, from the
// pre-login queries of one connection, printed as plain text.
#pragma once

#include <string>
#include <vector>

namespace client {

// Exit status: 0 when all three answers came, 1 when the connection failed or the
// server refused it.
int run_list(const std::string& host, int port);

// One answer line of a query split into its quoted texts and bare words.
std::vector<std::string> split_answer(const std::string& line);

}  // namespace client
