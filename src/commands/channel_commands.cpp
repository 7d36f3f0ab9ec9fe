// The channel commands: /list, /join (and /j), /who, /topic, /priority, /persistant.
// /join moves a client between channels in one step that cannot fail half-way: the
// new player number is found before anything changes, so a mover is never left with
// a foot in each channel.
#include <string>

#include "channel/departure.h"
#include "channel/game_end.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "commands/handlers.h"
#include "config/command_levels.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/text.h"
#include "game/game_control.h"
#include "net/send.h"
#include "wire/to_client.h"

using namespace commands;

namespace {

// In each of these formats the channel name comes first and the nick second, and the newline is
// part of the string. Calls to log_msg must pass their arguments in that order.
constexpr char LOG_JOIN_CREATED[] = "#%s-%s created new channel\n";
constexpr char LOG_JOIN_JOINED[] = "#%s-%s joined channel\n";
constexpr char LOG_JOIN_NO_PLACE[] = "#%s-%s Ran out of places in channel (FATAL)\n";
constexpr char LOG_TOPIC_CHANGED[] = "#%s-%s changed channel topic to %s\n";
constexpr char LOG_PRIORITY_CHANGED[] = "#%s-%s changed channel priority to %d\n";

// Minimum column widths for /who. Longer values are not cut, so they push the rest of their row to
// the right.
constexpr std::size_t WHO_NICK_WIDTH = 15;
constexpr std::size_t WHO_TEAM_WIDTH = 17;
constexpr int PRIORITY_MIN = 0;
constexpr int PRIORITY_MAX = 99;
// "/topic" and the separating character: a shorter text sets no topic.
constexpr std::size_t TOPIC_SPELLED =
    COMMAND_PREFIX.size() + command_level(CommandId::TOPIC).word.size() + 1;

// Fills up with blanks on the right to `width`; a text already that long or longer comes back
// unchanged.
std::string padded(const std::string& text, std::size_t width) {
  std::string out = text;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Moves the sender from its channel into `target` and brings both channels' clients
// up to date. `target` may be the sender's own channel: it is left and entered again.
Outcome move_to_channel(Server& server, Client& sender, Channel& target) {
  // The sender must be in a channel here, as the pointer is dereferenced without a check. On a
  // rejoin `old` and `target` are the same object, which is why several steps below test for the
  // sender or compare the two.
  Channel& old = *sender.channel();
  const int new_number = lowest_free_playernum(target, &sender);
  if (new_number == 0) {
    // Only possible when the target's players hold numbers outside 1..maxplayers;
    // the sender is still wholly in its old channel and leaves from there.
    log_msg(0, LOG_JOIN_NO_PLACE, target.name.c_str(), sender.nick.c_str());
    disconnect(sender, EndReason::Refused);
    return Outcome::Removed;
  }

  // Taken before the move overwrites them: the leave messages need the old number, and the check
  // for the end of the old game needs the play state the sender had on leaving.
  const Socket& to_sender = sender.socket;
  const int old_number = sender.playernum;
  const bool was_playing = old.game_state == GAME_RUNNING && sender.play_state == PLAY_ACTIVE;
  // What unlink_client hands back goes straight into link_client, so from here on the sender is a
  // member of `target`. Loops over `old` meet it again only on a rejoin.
  link_client(target, unlink_client(old, sender));

  to_channel(old, [&](const Client& member) {
    Tprintf(member.socket, TXT_HAS_JOINED_CHANNEL, ATTR_DIM, sender.nick.c_str(), ATTR_PLAIN,
            ATTR_DIM, target.name.c_str());
  });
  // Depends on the old channel's game alone, so a sender who was already out of that game gets the
  // end message too.
  if (old.game_in_progress()) {
    sender.play_state = PLAY_NONE;
    Tprintf(to_sender, MSG_ENDGAME);
  }
  sender.field.fill(0);
  sender.game_level = 0;  // reported in the old channel's game, none of the new one's
  Tprintf(to_sender, MSG_PLAYERLEAVE, old_number);
  sender.playernum = new_number;

  // Works in both directions: each remaining member drops the sender, and the sender drops each of
  // them, which clears the old numbers before the joins of the new channel arrive. The sender was
  // already sent its own leave above, so it is skipped.
  to_all_members(old, [&](const Client& member) {
    if (&member == &sender) return;
    Tprintf(member.socket, MSG_PLAYERLEAVE, old_number);
    Tprintf(to_sender, MSG_PLAYERLEAVE, member.playernum);
  });
  to_watchers(old, [&](const Client& watcher) {
    Tprintf(watcher.socket, MSG_PLAYERLEAVE, old_number);
  });
  // The sender is passed along because on a rejoin it is back in this channel's member list.
  const int sides_left = count_sides(old, &sender).sides;

  // The mirror of the leave loop: the sender learns number, nick and team of each member, and each
  // member learns those of the sender under its new number.
  to_all_members(target, [&](const Client& member) {
    if (&member == &sender) return;
    Tprintf(to_sender, MSG_PLAYERJOIN, member.playernum, member.nick.c_str());
    Tprintf(to_sender, MSG_TEAM, member.playernum, member.team.c_str());
    Tprintf(member.socket, MSG_PLAYERJOIN, new_number, sender.nick.c_str());
    Tprintf(member.socket, MSG_TEAM, new_number, sender.team.c_str());
    Tprintf(member.socket, TXT_HAS_JOINED_CHANNEL, ATTR_NOTICE, sender.nick.c_str(), ATTR_PLAIN,
            ATTR_NOTICE, target.name.c_str());
  });
  to_watchers(target, [&](const Client& watcher) {
    Tprintf(watcher.socket, MSG_PLAYERJOIN, new_number, sender.nick.c_str());
    Tprintf(watcher.socket, MSG_TEAM, new_number, sender.team.c_str());
    Tprintf(watcher.socket, TXT_HAS_JOINED_CHANNEL, ATTR_NOTICE, sender.nick.c_str(), ATTR_PLAIN,
            ATTR_NOTICE, target.name.c_str());
  });
  Tprintf(to_sender, MSG_PLAYERNUM, new_number);

  // As after a login: the other members also learn that the newcomer is out.
  if (target.game_in_progress()) show_game_in_progress(sender);

  // Leaving can decide the old game. With two sides of one player each, the move leaves one side
  // and the game ends; with three such sides two remain and it goes on.
  if (was_playing && old.game_state == GAME_RUNNING && sides_left <= 1) {
    end_game(old, nullptr);
  }
  // Must stay behind the last use of `old`, which may be gone afterwards. On a rejoin the channel
  // still holds the sender, so the call is skipped.
  if (&old != &target) delete_channel_if_left(old);

  sender.idle_left = server.settings.timeout_outgame;
  // Set after end_game, so a rejoin sees the game state that call left behind. Unless the target's
  // game is stopped, the newcomer enters as PLAY_LOST.
  sender.play_state = target.game_state == GAME_STOPPED ? PLAY_NONE : PLAY_LOST;
  return Outcome::Kept;
}

void send_join_format(const Client& sender) {
  Tprintf(sender.socket, TXT_JOIN_FORMAT, ATTR_TEXT, ATTR_HIGHLIGHT, ATTR_VALUE);
}

}  // namespace

Outcome handle_list(Server& server, Client& sender, std::string_view, std::string_view) {
  if (server.world.channels().empty()) return Outcome::Kept;
  Tprintf(sender.socket, TXT_LIST_HEADER, ATTR_TEXT, ATTR_HIGHLIGHT, ATTR_VALUE, ATTR_TEXT);
  int number = 0;
  // Numbers run from 1 in list order. A channel in any state other than GAME_RUNNING is listed as
  // not in game.
  for (const auto& channel : server.world.channels()) {
    ++number;
    const char c = channel.get() == sender.channel() ? ATTR_HIGHLIGHT : ATTR_VALUE;
    const char* game = channel->game_state == GAME_RUNNING ? TXT_LIST_INGAME : TXT_LIST_NOT_INGAME;
    const int players = count_players(*channel);
    if (players >= channel->maxplayers) {
      Tprintf(sender.socket, TXT_LIST_FULL, ATTR_TEXT, c, number, ATTR_TEXT, ATTR_VALUE,
              channel->name.c_str(), ATTR_TEXT, ATTR_HIGHLIGHT, ATTR_TEXT, game, channel->priority,
              ATTR_PLAIN, channel->topic.c_str());
    } else {
      Tprintf(sender.socket, TXT_LIST_OPEN, ATTR_TEXT, c, number, ATTR_TEXT, ATTR_VALUE,
              channel->name.c_str(), ATTR_TEXT, ATTR_ACCENT, ATTR_VALUE, players,
              channel->maxplayers, ATTR_TEXT, game, channel->priority, ATTR_PLAIN,
              channel->topic.c_str());
    }
  }
  return Outcome::Kept;
}

Outcome handle_join(Server& server, Client& sender, std::string_view, std::string_view argument) {
  std::string_view in = argument;
  const std::string_view word = read_word(in);
  if (word.empty()) {
    send_join_format(sender);
    return Outcome::Kept;
  }

  Channel* target = nullptr;
  std::string_view name;
  // A positive leading number wins over a name, so "3abc" asks for channel 3. If channel_at finds
  // nothing, the word itself serves as the name below. "0" and negative numbers fall through to
  // the format hint.
  if (const int number = read_atoi(word); number > 0) {
    target = server.world.channel_at(number);
    name = word;
  } else if (word.front() == '#') {
    // "#name" right at the argument's start names "name"; anything else keeps the '#'.
    const bool direct = argument.size() > 1 && argument[0] == '#' && !is_c_space(argument[1]);
    // The substr cannot throw, because a non-empty word means a non-empty argument. For "#fun now"
    // the name is "fun"; with a blank before the '#', it stays "#fun".
    std::string_view after_hash = argument.substr(1);
    name = direct ? read_word(after_hash) : word;
  } else {
    send_join_format(sender);
    return Outcome::Kept;
  }
  // A channel is found by the name it would be created with.
  name = name.substr(0, CHANNEL_NAME_MAX);
  if (target == nullptr) target = server.world.find_channel(name);

  if (target == nullptr) {
    // Both checks guard creation only; an existing channel can still be joined when the channel
    // limit is reached or when creating is restricted.
    if (server.world.count_channels() >= server.settings.maxchannels) {
      Tprintf(sender.socket, TXT_JOIN_NO_MORE_CHANNELS, ATTR_HIGHLIGHT);
      return Outcome::Kept;
    }
    if (server.settings.command_join == LEVEL_SPECIAL && sender.level != LEVEL_AUTH_OP) {
      Tprintf(sender.socket, TXT_JOIN_CANNOT_CREATE, ATTR_HIGHLIGHT);
      return Outcome::Kept;
    }
    target = &server.world.create_channel(name);
    log_msg(4, LOG_JOIN_CREATED, target->name.c_str(), sender.nick.c_str());
    Tprintf(sender.socket, TXT_JOIN_CREATED, ATTR_NOTICE, ATTR_VALUE, target->name.c_str(),
            ATTR_PLAIN);
  } else {
    // The count makes no exception for the sender, so rejoining one's own full channel is refused
    // as well.
    if (count_players(*target) >= target->maxplayers) {
      Tprintf(sender.socket, TXT_JOIN_FULL, ATTR_TEXT, ATTR_HIGHLIGHT, ATTR_PLAIN);
      return Outcome::Kept;
    }
    log_msg(4, LOG_JOIN_JOINED, target->name.c_str(), sender.nick.c_str());
    Tprintf(sender.socket, TXT_JOIN_JOINED, ATTR_NOTICE, ATTR_VALUE, target->name.c_str(),
            ATTR_PLAIN);
  }
  return move_to_channel(server, sender, *target);
}

Outcome handle_who(Server& server, Client& sender, std::string_view, std::string_view) {
  const bool with_host = sender.level >= LEVEL_AUTH_OP;
  Tprintf(sender.socket, has_level(sender, LEVEL_AUTH_OP) ? TXT_WHO_HEADER_HOST : TXT_WHO_HEADER,
          ATTR_TEXT);
  // Counts on across channels instead of starting again at 1 for each.
  int row = 0;
  for (const auto& channel : server.world.channels()) {
    for_all_members(*channel, [&](const Client& member) {
      ++row;
      const char c = &member == &sender ? ATTR_HIGHLIGHT : ATTR_DIM;
      const std::string nick = padded(member.nick, WHO_NICK_WIDTH);
      const std::string team = padded(member.team, WHO_TEAM_WIDTH);
      if (with_host) {
        Tprintf(sender.socket, TXT_WHO_ROW_HOST, ATTR_TEXT, c, row, ATTR_TEXT, c, nick.c_str(),
                ATTR_ACCENT, team.c_str(), ATTR_VALUE, channel->name.c_str(), member.host.c_str());
      } else {
        Tprintf(sender.socket, TXT_WHO_ROW, ATTR_TEXT, c, row, ATTR_TEXT, c, nick.c_str(),
                ATTR_ACCENT, team.c_str(), ATTR_VALUE, channel->name.c_str());
      }
    });
  }
  return Outcome::Kept;
}

Outcome handle_topic(Server&, Client& sender, std::string_view text, std::string_view argument) {
  // "/topic" alone has six characters and changes nothing. With a separator after it the length is
  // seven and passes, and an empty argument then clears the topic.
  if (text.size() < TOPIC_SPELLED) return Outcome::Kept;
  Channel& channel = *sender.channel();
  // The topic is cut to TOPIC_MAX first, so the log and the members get the text as stored.
  channel.topic.assign(argument.substr(0, TOPIC_MAX));
  log_msg(4, LOG_TOPIC_CHANGED, channel.name.c_str(), sender.nick.c_str(), channel.topic.c_str());
  to_channel(channel, [&](const Client& member) {
    Tprintf(member.socket, TXT_TOPIC_CHANGED, ATTR_NOTICE, sender.nick.c_str(), ATTR_PLAIN,
            ATTR_NOTICE, channel.topic.c_str());
  });
  return Outcome::Kept;
}

Outcome handle_priority(Server&, Client& sender, std::string_view, std::string_view argument) {
  // Text without a number reads as 0, which is within the range and gets set. A huge number is
  // clamped to INT_MAX and so is refused, not wrapped into the range.
  const int priority = read_atoi(argument);
  if (priority < PRIORITY_MIN || priority > PRIORITY_MAX) {
    Tprintf(sender.socket, TXT_PRIORITY_RANGE, ATTR_TEXT);
    return Outcome::Kept;
  }
  Channel& channel = *sender.channel();
  channel.priority = priority;
  log_msg(4, LOG_PRIORITY_CHANGED, channel.name.c_str(), sender.nick.c_str(), priority);
  to_channel(channel, [&](const Client& member) {
    Tprintf(member.socket, TXT_PRIORITY_CHANGED, ATTR_NOTICE, sender.nick.c_str(), ATTR_PLAIN,
            ATTR_NOTICE, priority);
  });
  return Outcome::Kept;
}

Outcome handle_persistant(Server&, Client& sender, std::string_view, std::string_view argument) {
  // Only a leading '0' switches it off; no argument, "1" or any other word switches it on. The
  // reply goes to the sender alone, unlike topic and priority changes.
  const bool keep = argument.empty() || argument.front() != '0';
  sender.channel()->persistant = keep;
  Tprintf(sender.socket, keep ? TXT_PERSISTANT_ON : TXT_PERSISTANT_OFF, ATTR_TEXT);
  return Outcome::Kept;
}
