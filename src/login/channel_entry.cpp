// Channel entry. The newcomer learns of the members newest first and each member of
// the newcomer, as one "playerjoin"/"team" piece per introduction; then the message of
// the day, a game in progress (the newcomer sits it out) and the greeting.
#include "login/channel_entry.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "channel/client_log.h"
#include "channel/departure.h"
#include "core/log.h"
#include "core/text.h"
#include "game/field.h"
#include "game/game_control.h"
#include "net/send.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

namespace {

constexpr char MOTD_FILE[] = "game.motd";
constexpr char LOG_BAD_TEAM[] = "Incorrect TEAM statement - %s!\n";
constexpr char LOG_NEW_CONNECTION[] = "#%s-%s New connection\n";

std::string team_prefix(int playernum) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, TEAM_PREFIX, playernum);
  return prefix;
}

void introduce(const Client& to, const Client& about) {
  Tprintf(to.socket, MSG_PLAYERJOIN_TEAM.data(), about.playernum, about.nick.c_str(),
          about.playernum, about.team.c_str());
}

void send_motd(const Client& client) {
  std::ifstream file(MOTD_FILE, std::ios::binary);
  if (!file) return;
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  for (const std::string& piece : motd_pieces(content)) {
    Tprintf(client.socket, TXT_MOTD_LINE, piece.c_str());
  }
}

}  // namespace

std::vector<std::string> motd_pieces(std::string_view content) {
  // A read that finds a line feed first takes nothing and only skips the white space,
  // so blank lines at the start of the file are passed over like those after a line.
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t start = pos;
    while (pos < content.size() && pos - start < MOTD_PIECE_MAX && content[pos] != '\n') ++pos;
    if (pos > start) pieces.emplace_back(content.substr(start, pos - start));
    while (pos < content.size() && is_c_space(content[pos])) ++pos;
  }
  return pieces;
}

Outcome handle_team_line(Server&, Client& client, std::string& line) {
  const std::string prefix = team_prefix(client.playernum);
  if (line.compare(0, prefix.size(), prefix) != 0) {
    log_input(client, 1, LOG_BAD_TEAM, line.c_str());
    disconnect(client, EndReason::Refused);
    return Outcome::Removed;
  }
  set_client_state(client, STATE_CHANNEL);
  client.play_state = PLAY_NONE;
  client.team = line.substr(prefix.size(), TEAM_MAX);

  Channel& channel = *client.channel();
  to_other_members(client, [&](const Client& member) {
    introduce(client, member);
    introduce(member, client);
  });
  send_motd(client);
  if (channel.game_in_progress()) show_game_in_progress(client);
  Tprintf(client.socket, TXT_HAS_JOINED_CHANNEL, ATTR_NOTICE, client.nick.c_str(), ATTR_PLAIN,
          ATTR_NOTICE, channel.name.c_str());
  log_msg(2, LOG_NEW_CONNECTION, channel.name.c_str(), client.nick.c_str());
  return Outcome::Kept;
}
