// Game control: the chanop starts, stops and pauses the channel's game; the clients
// report their losses and the last player or team standing wins. Messages that fail
// a check are dropped without an answer or a log line.
#include "game/game_control.h"

#include <algorithm>
#include <utility>

#include "channel/game_end.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "game/arguments.h"
#include "game/field.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

// The log lines here take the channel's name first, then the nick of the client whose message
// caused them.
constexpr char LOG_STARTED[] = "#%s-%s started the game\n";
constexpr char LOG_STOPPED[] = "#%s-%s stopped the game\n";
constexpr char LOG_PAUSES[] = "#%s-%s pauses game\n";
constexpr char LOG_UNPAUSES[] = "#%s-%s unpauses game\n";
constexpr char LOG_LOST[] = "#%s-%s lost\n";

constexpr int START = 1;
constexpr int STOP = 0;
constexpr int PAUSE_ON = 1;
constexpr int PAUSE_OFF = 0;

// "value number": both present; the value only when it fits an int.
struct ValueAndNumber {
  // Stays false when either number is missing, so it must be tested before value and number are
  // used.
  bool read = false;
  std::int64_t value = 0;
  std::int64_t number = 0;
};

// Reads from its own copy of the text, value first: "1 3" gives value 1 and number 3, and text
// after them is ignored. A number too large for an int still counts as read, saturated, and then
// fails the callers' comparisons.
ValueAndNumber read_value_and_number(std::string_view rest) {
  ValueAndNumber result;
  const auto value = read_number(rest);
  if (!value) return result;
  const auto number = read_number(rest);
  if (!number) return result;
  result = {true, *value, *number};
  return result;
}

// Appends `count` copies of `c`, but never lets the message grow past what the
// send path keeps: a longer message would be cut there anyway.
void append_repeated(std::string& message, char c, std::int32_t count) {
  // Both tests protect the unsigned arithmetic below: a negative count would become a huge size,
  // and a message already past SEND_CUT would make the room wrap around.
  if (count <= 0 || message.size() >= SEND_CUT) return;
  const std::size_t room = SEND_CUT - message.size();
  message.append(std::min<std::size_t>(static_cast<std::size_t>(count), room), c);
}

// Expects the game state to be set already. The start message is built once, so everyone gets the
// same settings.
void start_game(Server& server, Channel& channel) {
  const std::string start_message = game_start_message(channel.settings);
  // The watchers' new game first: each member's cleared field below follows it.
  to_watchers(channel, [&](const Client& watcher) { Tsend(watcher.socket, start_message); });
  to_all_members(channel, [&](Client& member) {
    Tsend(member.socket, start_message);
    member.play_state = PLAY_ACTIVE;
    member.game_level = 0;
    member.idle_left = server.settings.timeout_ingame;
    // Cleared before the send below, which reads this field: the others receive 264 '0' characters
    // rather than the last game's blocks.
    member.field.fill(0);
    to_channel_but_sender(member, [&](const Client& other) { send_field(other, member); });
  });
}

// A winner with a team earns the points for the team's row, once and whatever its size; only a
// winner without a team is credited by nick.
void declare_winner(Server& server, Channel& channel, const Client& winner) {
  const bool has_team = !winner.team.empty();
  if (has_team) {
    winlist_add(server.winlist, winner.team, KIND_TEAM, WIN_POINTS);
  } else {
    winlist_add(server.winlist, winner.nick, KIND_PLAYER, WIN_POINTS);
  }
  const int winner_number = winner.playernum;
  end_game(channel, nullptr, [&](Client& member) {
    Tprintf(member.socket, MSG_PLAYERWON, winner_number);
    // The reverse of the start: here the member receives the fields of the others, so it sees how
    // they stood at the end.
    to_other_members(member, [&](const Client& other) { send_field(member, other); });
    if (channel.settings.serverannounce != 0) {
      if (has_team) {
        Tprintf(member.socket, TXT_TEAM_WON, winner.team.c_str(), ATTR_PLAIN);
      } else {
        Tprintf(member.socket, TXT_PLAYER_WON, winner.nick.c_str(), ATTR_PLAIN);
      }
    }
  });
  // The credit above comes before both the write and the send, so each carries the new points.
  write_winlist(server.winlist);
  send_winlist(server.winlist, channel, nullptr);
}

}  // namespace

// Blocks and specials are sent as runs of digits, each setting giving the number of copies:
// block_leftl 2 and block_leftz 1 begin the run with "335". A count of zero or less adds nothing.
// The tables' order is the order on the wire.
std::string game_start_message(const ChannelSettings& s) {
  std::string message = MSG_NEWGAME_HEAD;
  message += format_text(MSG_NEWGAME_NUMBERS, s.starting_level, s.lines_per_level, s.level_increase,
                         s.lines_per_special, s.special_added, s.special_capacity);
  const std::pair<char, std::int32_t> blocks[] = {
      {'3', s.block_leftl},  {'5', s.block_leftz},     {'2', s.block_square}, {'4', s.block_rightl},
      {'6', s.block_rightz}, {'7', s.block_halfcross}, {'1', s.block_line},
  };
  for (const auto& [c, count] : blocks) append_repeated(message, c, count);
  message += ' ';
  const std::pair<char, std::int32_t> specials[] = {
      {'1', s.special_addline},     {'2', s.special_clearline},   {'3', s.special_nukefield},
      {'4', s.special_randomclear}, {'5', s.special_switchfield}, {'6', s.special_clearspecial},
      {'7', s.special_gravity},     {'8', s.special_quakefield},  {'9', s.special_blockbomb},
  };
  for (const auto& [c, count] : specials) append_repeated(message, c, count);
  message += format_text(MSG_NEWGAME_TAIL, s.average_levels, s.classic_rules);
  return message;
}

// The newcomer must already be in a channel, since its channel is dereferenced without a test.
void show_game_in_progress(const Client& newcomer) {
  to_channel_but_sender(newcomer, [&](const Client& hearer) {
    Tprintf(hearer.socket, MSG_PLAYERLOST, newcomer.playernum);
  });
  show_game_to(*newcomer.channel(), newcomer);
}

void show_game_to(const Channel& channel, const Client& to) {
  for_all_members(channel, [&](const Client& member) {
    // Compared by address: a newcomer is a member itself and must not be sent its own state.
    if (&member == &to) return;
    if (member.play_state != PLAY_ACTIVE) Tprintf(to.socket, MSG_PLAYERLOST, member.playernum);
    send_field(to, member);
  });
  Tprintf(to.socket, MSG_INGAME);
  if (channel.game_state == GAME_PAUSED) Tprintf(to.socket, MSG_PAUSED);
}

// Accepts two changes only, both from a chanop giving its own player number: value 1 on a stopped
// game, value 0 on a running one. For player 2, "1 2" starts the game and "1 3" is dropped. A
// paused game cannot be stopped here until it is unpaused.
void handle_startgame(Server& server, Client& client, std::string_view rest) {
  const ValueAndNumber in = read_value_and_number(rest);
  if (!in.read || !is_chanop(client)) return;
  Channel& channel = *client.channel();
  const bool from_sender = number_matches(in.number, client.playernum);
  const bool start = in.value == START;
  if (start && channel.game_state == GAME_STOPPED && from_sender) {
    channel.game_state = GAME_RUNNING;
    channel.game_started = now_seconds();
    log_msg(4, LOG_STARTED, channel.name.c_str(), client.nick.c_str());
  } else if (in.value == STOP && channel.game_state == GAME_RUNNING && from_sender) {
    channel.game_state = GAME_STOPPED;
    log_msg(4, LOG_STOPPED, channel.name.c_str(), client.nick.c_str());
    channel.sd_phase = SD_OFF;
  } else {
    return;
  }

  read_winlist(server.winlist);
  // A positive timeout reloads the whole countdown, so nothing left from an earlier game carries
  // over.
  if (channel.settings.sd_timeout > 0) {
    channel.sd_phase = SD_WAITING;
    channel.sd_countdown = channel.settings.sd_timeout;
  } else {
    // No sudden death in this game, whatever phase an earlier game left behind.
    channel.sd_phase = SD_OFF;
  }

  if (start) {
    start_game(server, channel);
  } else {
    end_game(channel, nullptr);
  }
}

// A repeated pause or unpause is still logged and relayed, but leaves the time of play alone.
void handle_pause(Server&, Client& client, std::string_view rest) {
  const ValueAndNumber in = read_value_and_number(rest);
  if (!in.read || !is_chanop(client)) return;
  Channel& channel = *client.channel();
  if (!channel.game_in_progress() || !number_matches(in.number, client.playernum)) return;
  if (in.value != PAUSE_ON && in.value != PAUSE_OFF) return;
  // Narrowed because MSG_PAUSE formats an int; the value is 0 or 1 by now.
  const int value = static_cast<int>(in.value);
  if (value == PAUSE_ON) {
    log_msg(4, LOG_PAUSES, channel.name.c_str(), client.nick.c_str());
  } else {
    log_msg(5, LOG_UNPAUSES, channel.name.c_str(), client.nick.c_str());
  }
  to_channel(channel, [&](const Client& hearer) { Tprintf(hearer.socket, MSG_PAUSE, value); });
  // The time of play leaves out the pauses (a pause asked for again changes nothing).
  const std::time_t now = now_seconds();
  if (value == PAUSE_ON && channel.game_state == GAME_RUNNING) channel.game_paused_at = now;
  // Moves the start forward by the length of the pause: started at 1000, paused at 1060, resumed
  // at 1090 gives 1030, so 60 seconds count as played. A clock that went backwards leaves the
  // start as it was.
  if (value == PAUSE_OFF && channel.game_state == GAME_PAUSED && now > channel.game_paused_at) {
    channel.game_started += now - channel.game_paused_at;
  }
  // Set last, because both conditions above test the state from before this message.
  channel.game_state = value == PAUSE_ON ? GAME_PAUSED : GAME_RUNNING;
}

void handle_playerlost(Server& server, Client& client, std::string_view rest) {
  const auto number = read_number(rest);
  if (!number) return;
  Channel& channel = *client.channel();
  if (!channel.game_in_progress() || !number_matches(*number, client.playernum) ||
      client.play_state != PLAY_ACTIVE) {
    return;
  }
  // Set before anything is sent or counted; a second report from the same player then fails the
  // check above, so one loss is announced once.
  client.play_state = PLAY_LOST;
  client.idle_left = server.settings.timeout_outgame;
  log_msg(6, LOG_LOST, channel.name.c_str(), client.nick.c_str());

  const auto lost = [&](const Client& hearer) {
    Tprintf(hearer.socket, MSG_PLAYERLOST, client.playernum);
  };
  to_playing_members(channel, &client, lost);
  to_watchers(channel, lost);
  // The sender no longer plays, so it is not among the sides counted.
  const SideCount left = count_sides(channel, &client);
  // Play goes on while two sides remain. Without a candidate nobody is left to credit, so no
  // winner is declared and the game is not ended here.
  if (left.sides >= 2 || left.candidate == nullptr) return;
  declare_winner(server, channel, *left.candidate);
}
