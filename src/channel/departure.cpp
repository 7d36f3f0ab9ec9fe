// Departure of a client: the channel hears it at once, the record and an emptied
// channel wait for the end of the pass.
#include "channel/departure.h"

#include "channel/client_log.h"
#include "channel/game_end.h"
#include "core/log.h"
#include "net/send.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_LOST_CONNECTION[] = "#%s-%s Lost telnet connection from %s\n";

// What the channel learns of a departure, in the order clients have always seen it.
void remove_client(Client& client) {
  Channel* channel = client.channel();
  if (channel == nullptr) return;
  log_suppressed_input(client);

  if (hears_channel(client)) {
    log_msg(4, LOG_LOST_CONNECTION, channel->name.c_str(), client.nick.c_str(),
            client.host.c_str());
    to_other_members(client, [&](const Client& member) {
      Tprintf(member.socket, MSG_PLAYERLEAVE, client.playernum);
    });
    if (count_sides(*channel, &client).sides <= 1 && channel->game_state == GAME_RUNNING &&
        client.play_state == PLAY_ACTIVE) {
      end_game(*channel, &client);
    }
  }
}

}  // namespace

void disconnect(Client& client, EndReason reason) {
  if (client.state() == STATE_GONE) return;
  kill_socket(client.socket, reason);
  remove_client(client);
  mark_gone(client);
}
