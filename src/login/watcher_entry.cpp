// A watcher's arrival and its input.
#include "login/watcher_entry.h"

#include <memory>

#include "channel/client_log.h"
#include "channel/watchers.h"
#include "config/ban_list.h"
#include "core/log.h"
#include "game/field.h"
#include "game/game_control.h"
#include "login/channel_entry.h"
#include "net/listener.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_WATCHING[] = "#%s-(watcher %s) Watches\n";
constexpr char LOG_WATCH_REFUSED[] = "Watcher %s refused: %s\n";
constexpr char LOG_WATCHER_SAID[] = "#%s-(watcher %s) sent ignored: %s\n";

Client* refuse_watcher(Socket socket, std::uint64_t address, EndReason reason,
                       const char* why) {
  log_msg(5, LOG_WATCH_REFUSED, dotted_address(address).c_str(), why);
  kill_socket(socket, reason);
  return nullptr;  // the socket closes once its last words are out
}

bool at_limit(int count, std::int32_t limit) { return limit <= 0 || count >= limit; }

// The levels reported in the game in progress, which the newcomer's view leaves out.
void show_levels(const Channel& channel, const Client& to) {
  for_all_members(channel, [&](const Client& member) {
    if (member.game_level > 0) Tprintf(to.socket, MSG_LVL, member.playernum, member.game_level);
  });
}

// Between games, every player's field as the players still see it: the last game's
// (each member got every field at its end), or an empty one for a newcomer.
void show_fields(const Channel& channel, const Client& to) {
  for_all_members(channel, [&](const Client& member) { send_field(to, member); });
}

}  // namespace

Client* admit_watcher(Server& server, Socket socket, std::uint64_t address,
                      const std::optional<std::string>& channel_name) {
  if (is_banned(address)) {
    server.counters.refuse(Refusal::BANNED);
    Tprintf(socket, MSG_BANNED);
    return refuse_watcher(std::move(socket), address, EndReason::Refused, "banned");
  }
  Channel* channel = nullptr;
  if (channel_name) {
    channel = server.world.find_channel(std::string_view(*channel_name).substr(0, CHANNEL_NAME_MAX));
  }
  if (channel == nullptr) {
    return refuse_watcher(std::move(socket), address, EndReason::NoSuchChannel,
                          CLOSE_NO_SUCH_CHANNEL);
  }
  if (at_limit(count_watchers(*channel), server.settings.max_watchers_per_channel)) {
    server.counters.refuse(Refusal::WATCHERS_CHANNEL);
    return refuse_watcher(std::move(socket), address, EndReason::WatchersOnChannel,
                          CLOSE_WATCHERS_ON_CHANNEL);
  }
  if (at_limit(server.world.count_watchers(), server.settings.max_watchers)) {
    server.counters.refuse(Refusal::WATCHERS_SERVER);
    return refuse_watcher(std::move(socket), address, EndReason::WatchersOnServer,
                          CLOSE_WATCHERS_ON_SERVER);
  }

  auto record = std::make_unique<Client>();
  record->socket = std::move(socket);
  record->address = address;
  record->port = server.web.port;
  record->host = dotted_address(address).substr(0, HOST_MAX);
  record->idle_left = 0;
  Client& watcher = link_watcher(*channel, std::move(record));
  // The players get what a pass sends before any watcher does; a watcher's output goes
  // at most every FOLLOWER_WRITE_INTERVAL_MS, in one write.
  server.sockets.write_after_others(watcher.socket.fd());
  log_msg(5, LOG_WATCHING, channel->name.c_str(), watcher.host.c_str());

  introduce_members(*channel, watcher);
  if (channel->game_in_progress()) {
    show_game_to(*channel, watcher);
    show_levels(*channel, watcher);
  } else {
    show_fields(*channel, watcher);
  }
  note_watchers_changed(*channel);
  // Its input, held since the upgrade, is read now (and dropped).
  server.sockets.watch_input(watcher.socket.fd(), true);
  return &watcher;
}

Outcome handle_watcher_line(Server&, Client& watcher, std::string& line) {
  log_input(watcher, 3, LOG_WATCHER_SAID, watcher.channel()->name.c_str(), watcher.host.c_str(),
            line.c_str());
  return Outcome::Kept;
}
