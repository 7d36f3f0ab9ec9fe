// `lineblox --list HOST`: the channel list, the players online and the winlist, from the
// pre-login queries of one connection, printed as plain text.
#pragma once

#include <string>

namespace client {

// Exit status: 0 when all three answers came, 1 when the connection failed, the server
// refused it (its reason is printed) or an answer did not come in time.
int run_list(const std::string& host, int port);

}  // namespace client
