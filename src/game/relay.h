// Lines of a client in STATE_CHANNEL: the first word picks the handler; chat and game
// messages are checked against their sender and relayed to the right members.
#pragma once

#include <string>

#include "channel/server.h"

Outcome handle_channel_line(Server& server, Client& client, std::string& line);
