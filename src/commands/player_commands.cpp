// The player commands: /kick, /msg, /move and /op. Player numbers here are the single
// digits 1 to 6 whatever a channel's capacity. A kicked client is removed at once, so
// a later digit naming it finds nobody, and a self-kick ends the command.
#include <string>

#include "channel/client_log.h"
#include "channel/departure.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "commands/handlers.h"
#include "net/op_guard.h"
#include "config/game_secure.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "net/send.h"
#include "wire/to_client.h"

using namespace commands;

namespace {

constexpr char LOG_KICKED[] = "#%s-%s: Kicked %s from server\n";
constexpr char LOG_MSG[] = "#%s-(%s to %s): %s\n";
constexpr char LOG_MOVED[] = "#%s-%s moves player %s(%d) to %s(%d)\n";
constexpr char LOG_SWAPPED[] = "#%s-%s swaps player %s(%d) with %s(%d)\n";
constexpr char LOG_OP_FAILED[] = "#%s-%s Failed attempt to gain OP status\n";
constexpr char LOG_OP_GRANTED[] = "#%s-%s authenticated successfully for op status\n";

constexpr int PLAYER_DIGIT_MIN = 1;
constexpr int PLAYER_DIGIT_MAX = 6;

bool is_player_digit(char c) { return c >= '0' + PLAYER_DIGIT_MIN && c <= '0' + PLAYER_DIGIT_MAX; }
bool is_player_number(int n) { return n >= PLAYER_DIGIT_MIN && n <= PLAYER_DIGIT_MAX; }

// The leading player digits of a list ("12x" gives "12").
std::string_view player_digits(std::string_view list) {
  std::size_t end = 0;
  while (end < list.size() && is_player_digit(list[end])) ++end;
  return list.substr(0, end);
}

// The first of the channel's members holding the number.
Client* channel_member(const Channel& channel, int playernum) {
  for (const auto& member : channel.members()) {
    if (hears_channel(*member) && member->playernum == playernum) return member.get();
  }
  return nullptr;
}

// Removes player n of the kicker's channel from the server. Returns whether that was
// the kicker itself.
bool kick_player(Client& kicker, int n) {
  Channel& channel = *kicker.channel();
  Client* kicked = is_player_number(n) ? find_player(channel, n) : nullptr;
  if (kicked == nullptr) return false;
  log_msg(4, LOG_KICKED, channel.name.c_str(), kicker.nick.c_str(), kicked->nick.c_str());
  to_players(channel, [&](const Client& member) { Tprintf(member.socket, MSG_KICK, n); });
  const bool self = kicked == &kicker;
  disconnect(*kicked, EndReason::Kicked);
  return self;
}

}  // namespace

Outcome handle_kick(Server&, Client& sender, std::string_view, std::string_view argument) {
  for (const char digit : player_digits(argument)) {
    if (kick_player(sender, digit - '0')) return Outcome::Removed;
  }
  return Outcome::Kept;
}

Outcome handle_msg(Server&, Client& sender, std::string_view, std::string_view argument) {
  std::string_view in = argument;
  const std::string_view targets = read_word(in);
  const std::string message(read_word(in));
  const Channel& channel = *sender.channel();
  for (const char digit : player_digits(targets)) {
    for_all_members(channel, [&](const Client& member) {
      if (member.playernum != digit - '0') return;
      Tprintf(member.socket, TXT_MSG, sender.playernum, ATTR_TEXT, ATTR_PLAIN, message.c_str());
      log_msg(5, LOG_MSG, channel.name.c_str(), sender.nick.c_str(), member.nick.c_str(),
              message.c_str());
    });
  }
  return Outcome::Kept;
}

Outcome handle_move(Server&, Client& sender, std::string_view, std::string_view argument) {
  std::string_view in = argument;
  int from = 0;
  int to = 0;
  if (const auto first = read_int(in)) {
    from = *first;
    to = read_int(in).value_or(0);
  }
  if (!is_player_number(from) || !is_player_number(to) || from == to) {
    Tprintf(sender.socket, TXT_MOVE_USAGE, ATTR_HIGHLIGHT, ATTR_VALUE);
    return Outcome::Kept;
  }
  const Channel& channel = *sender.channel();
  Client* a = channel_member(channel, from);
  if (a == nullptr) return Outcome::Kept;
  Client* b = channel_member(channel, to);
  // A player still stating its team holds its number too: never give it to a second.
  if (b == nullptr && find_player(channel, to) != nullptr) return Outcome::Kept;

  Tprintf(a->socket, MSG_PLAYERNUM, to);
  a->playernum = to;
  if (b == nullptr) {
    log_msg(4, LOG_MOVED, channel.name.c_str(), sender.nick.c_str(), a->nick.c_str(), from,
            a->nick.c_str(), to);
    Tprintf(a->socket, MSG_PLAYERLEAVE, from);
  } else {
    log_msg(4, LOG_SWAPPED, channel.name.c_str(), sender.nick.c_str(), a->nick.c_str(), from,
            b->nick.c_str(), to);
    Tprintf(b->socket, MSG_PLAYERNUM, from);
    b->playernum = from;
    Tprintf(a->socket, MSG_PLAYERJOIN, from, b->nick.c_str());
    Tprintf(b->socket, MSG_PLAYERJOIN, to, a->nick.c_str());
  }
  to_members_but(channel, a, [&](const Client& member) {
    if (&member == b) return;
    Tprintf(member.socket, MSG_PLAYERJOIN, to, a->nick.c_str());
    if (b == nullptr) {
      Tprintf(member.socket, MSG_PLAYERLEAVE, from);
    } else {
      Tprintf(member.socket, MSG_PLAYERJOIN, from, b->nick.c_str());
    }
  });
  return Outcome::Kept;
}

// While the delay of an earlier failure from the same address runs, /op is refused
// like a wrong password, unchecked and unlogged, so guessing gains nothing from speed.
Outcome handle_op(Server& server, Client& sender, std::string_view, std::string_view argument) {
  const std::time_t now = now_seconds();
  if (server.op_guard.wait_left(sender.address, now) > 0) {
    ++server.counters.op_failures;
    Tsend(sender.socket, TXT_OP_INVALID);
    return Outcome::Kept;
  }
  if (read_game_secure(server.settings.op_password) < 0) write_game_secure();
  const std::string& password = server.settings.op_password;
  const char* channel = sender.channel()->name.c_str();
  if (password.empty() || argument != password) {
    server.op_guard.failed(sender.address, now);
    ++server.counters.op_failures;
    Tsend(sender.socket, TXT_OP_INVALID);
    log_input(sender, 1, LOG_OP_FAILED, channel, sender.nick.c_str());
    return Outcome::Kept;
  }
  server.op_guard.succeeded(sender.address);
  sender.level = LEVEL_AUTH_OP;
  Tprintf(sender.socket, TXT_OP_GRANTED, ATTR_NOTICE, ATTR_HIGHLIGHT);
  log_msg(4, LOG_OP_GRANTED, channel, sender.nick.c_str());
  return Outcome::Kept;
}
