// The in-channel dispatch: one table maps each first word to its handler. Chat and
// game messages are checked against their sender and relayed to the members in
// STATE_CHANNEL and the channel's watchers; anything that fails a check is dropped
// without a word.
#include "game/relay.h"

#include <string>
#include <string_view>

#include "channel/client_log.h"
#include "config/settings.h"
#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "game/arguments.h"
#include "game/field.h"
#include "game/game_control.h"
#include "net/send.h"
#include "wire/attributes.h"
#include "wire/from_client.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_INVALID_COMMAND[] = "#%s-%s - Invalid Command - %s\n";
constexpr char LOG_PLINE[] = "#%s-%s: %s\n";
constexpr char LOG_PLINEACT[] = "#%s-%s acts: %s\n";
constexpr char LOG_TEAM_CHANGE[] = "#%s-%s changes team to %s\n";
constexpr char LOG_GMSG[] = "#%s-%s: %s\n";

const char* channel_name(const Client& client) { return client.channel()->name.c_str(); }

// "number text": the number must name the sender. Empty text when absent.
struct NumberAndText {
  bool from_sender = false;
  std::string text;
};

NumberAndText read_number_and_text(const Client& client, std::string_view rest) {
  NumberAndText result;
  const auto number = read_number(rest);
  if (!number || !number_matches(*number, client.playernum)) return result;
  result.from_sender = true;
  result.text.assign(skip_blanks(rest));
  return result;
}

Outcome relay_pline(Server& server, Client& client, std::string_view rest) {
  const NumberAndText in = read_number_and_text(client, rest);
  if (!in.from_sender || in.text.empty()) return Outcome::Kept;
  if (in.text.starts_with(COMMAND_PREFIX)) {
    return server.slash_command != nullptr ? server.slash_command(server, client, in.text)
                                           : Outcome::Kept;
  }
  log_msg(5, LOG_PLINE, channel_name(client), client.nick.c_str(), in.text.c_str());
  to_channel_but_sender(client, [&](const Client& member) {
    Tprintf(member.socket, MSG_PLINE, client.playernum, ATTR_PLAIN, in.text.c_str());
  });
  return Outcome::Kept;
}

Outcome relay_plineact(Server&, Client& client, std::string_view rest) {
  const NumberAndText in = read_number_and_text(client, rest);
  if (!in.from_sender || in.text.empty()) return Outcome::Kept;
  log_msg(5, LOG_PLINEACT, channel_name(client), client.nick.c_str(), in.text.c_str());
  to_channel_but_sender(client, [&](const Client& member) {
    Tprintf(member.socket, MSG_PLINEACT, client.playernum, in.text.c_str());
  });
  return Outcome::Kept;
}

Outcome relay_team(Server&, Client& client, std::string_view rest) {
  const NumberAndText in = read_number_and_text(client, rest);
  if (!in.from_sender || client.play_state != PLAY_NONE) return Outcome::Kept;
  client.team = in.text.substr(0, TEAM_MAX);
  log_msg(5, LOG_TEAM_CHANGE, channel_name(client), client.nick.c_str(), client.team.c_str());
  // The others see the text as sent; only the stored name is cut.
  to_channel_but_sender(client, [&](const Client& member) {
    Tprintf(member.socket, MSG_TEAM, client.playernum, in.text.c_str());
  });
  return Outcome::Kept;
}

Outcome relay_gmsg(Server&, Client& client, std::string_view rest) {
  const ChannelSettings& settings = client.channel()->settings;
  const std::string tag = std::string(GMSG_NAME_OPEN).append(client.nick).append(GMSG_NAME_CLOSE);
  if (settings.pingintercept != 0 &&
      same_text_ignoring_case(rest, std::string(tag).append(GMSG_PING))) {
    Tprintf(client.socket, MSG_PONG);
    return Outcome::Kept;
  }
  const std::string text(rest);
  log_msg(5, LOG_GMSG, channel_name(client), client.nick.c_str(), text.c_str());
  if (rest.starts_with(GMSG_NAME_OPEN)) {
    // The name part is as long as the sender's own tag; the character after it,
    // normally the blank, is dropped.
    std::string name(rest.substr(0, tag.size()));
    if (settings.stripcolour != 0) name = strip_colour(name);
    const std::string remainder(rest.size() > tag.size() + 1 ? rest.substr(tag.size() + 1) : "");
    to_channel(*client.channel(), [&](const Client& member) {
      Tprintf(member.socket, MSG_GMSG_NAMED, name.c_str(), remainder.c_str());
    });
  } else {
    to_channel(*client.channel(),
                   [&](const Client& member) { Tprintf(member.socket, MSG_GMSG, text.c_str()); });
  }
  return Outcome::Kept;
}

Outcome relay_field(Server&, Client& client, std::string_view rest) {
  const NumberAndText in = read_number_and_text(client, rest);
  if (!in.from_sender) return Outcome::Kept;
  // The busiest messages are formatted once for the whole channel.
  const std::string field = format_text(MSG_FIELD, client.playernum, in.text.c_str());
  to_channel_but_sender(client, [&](const Client& member) { Tsend(member.socket, field); });
  apply_field_update(client, in.text);
  return Outcome::Kept;
}

bool playing_in_running_game(const Client& client) {
  return client.channel()->game_state == GAME_RUNNING && client.play_state == PLAY_ACTIVE;
}

// "lvl number level". A line without a level (or with one beyond int range) is
// dropped like any other message with a missing argument.
Outcome relay_level(Server&, Client& client, std::string_view rest) {
  const auto number = read_number(rest);
  const auto level = number ? read_number(rest) : std::nullopt;
  if (!number || !level || !fits_int(*level)) return Outcome::Kept;
  if (!number_matches(*number, client.playernum) || !playing_in_running_game(client)) {
    return Outcome::Kept;
  }
  client.game_level = static_cast<int>(*level);
  const std::string lvl = format_text(MSG_LVL, client.playernum, static_cast<int>(*level));
  to_channel(*client.channel(), [&](const Client& member) { Tsend(member.socket, lvl); });
  return Outcome::Kept;
}

// "sb target special sender". Target and special are passed on uninterpreted; a
// target beyond int range cannot be passed on as a number and drops the message.
Outcome relay_special(Server&, Client& client, std::string_view rest) {
  const auto target = read_number(rest);
  if (!target) return Outcome::Kept;
  const std::string special(read_word(rest));
  const auto sender = special.empty() ? std::nullopt : read_number(rest);
  if (!sender || !fits_int(*target)) return Outcome::Kept;
  if (!number_matches(*sender, client.playernum) || !playing_in_running_game(client)) {
    return Outcome::Kept;
  }
  to_channel_but_sender(client, [&](const Client& member) {
    Tprintf(member.socket, MSG_SB, static_cast<int>(*target), special.c_str(), client.playernum);
  });
  return Outcome::Kept;
}

Outcome game_pause(Server& server, Client& client, std::string_view rest) {
  handle_pause(server, client, rest);
  return Outcome::Kept;
}

Outcome game_startgame(Server& server, Client& client, std::string_view rest) {
  handle_startgame(server, client, rest);
  return Outcome::Kept;
}

Outcome game_playerlost(Server& server, Client& client, std::string_view rest) {
  handle_playerlost(server, client, rest);
  return Outcome::Kept;
}

struct WordHandler {
  const char* word;
  Outcome (*handler)(Server&, Client&, std::string_view rest);
};

constexpr WordHandler WORD_HANDLERS[] = {
    {WORD_PLINE, relay_pline},
    {WORD_PLINEACT, relay_plineact},
    {WORD_TEAM, relay_team},
    {WORD_GMSG, relay_gmsg},
    {WORD_FIELD, relay_field},
    {WORD_LVL, relay_level},
    {WORD_SB, relay_special},
    {WORD_PAUSE, game_pause},
    {WORD_STARTGAME, game_startgame},
    {WORD_PLAYERLOST, game_playerlost},
};

}  // namespace

Outcome handle_channel_line(Server& server, Client& client, std::string& line) {
  const SplitLine split = split_line(line);
  for (const WordHandler& row : WORD_HANDLERS) {
    if (same_text_ignoring_case(split.word, row.word))
      return row.handler(server, client, split.rest);
  }
  log_input(client, 1, LOG_INVALID_COMMAND, channel_name(client), client.nick.c_str(),
            line.c_str());
  return Outcome::Kept;
}
