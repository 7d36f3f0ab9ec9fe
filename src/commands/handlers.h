// The command handlers the dispatch table runs. Each is called only after recognition
// and the permission test have passed; it answers its sender and says whether the
// sender is still there (a self-kick and a failed channel change remove it).
#pragma once

#include <string_view>

#include "channel/server.h"

// `text` is the whole partyline text; `argument` starts at the command's argument
// position and is empty when the text is shorter.
using CommandHandler = Outcome (*)(Server& server, Client& sender, std::string_view text,
                                   std::string_view argument);

Outcome handle_help(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);

Outcome handle_list(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);
Outcome handle_join(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);
Outcome handle_who(Server& server, Client& sender, std::string_view text,
                   std::string_view argument);
Outcome handle_topic(Server& server, Client& sender, std::string_view text,
                     std::string_view argument);
Outcome handle_priority(Server& server, Client& sender, std::string_view text,
                        std::string_view argument);
Outcome handle_persistant(Server& server, Client& sender, std::string_view text,
                          std::string_view argument);

Outcome handle_kick(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);
Outcome handle_msg(Server& server, Client& sender, std::string_view text,
                   std::string_view argument);
Outcome handle_move(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);
Outcome handle_op(Server& server, Client& sender, std::string_view text, std::string_view argument);

Outcome handle_set(Server& server, Client& sender, std::string_view text,
                   std::string_view argument);

Outcome handle_winlist(Server& server, Client& sender, std::string_view text,
                       std::string_view argument);
Outcome handle_clear(Server& server, Client& sender, std::string_view text,
                     std::string_view argument);
Outcome handle_save(Server& server, Client& sender, std::string_view text,
                    std::string_view argument);
Outcome handle_reset(Server& server, Client& sender, std::string_view text,
                     std::string_view argument);
