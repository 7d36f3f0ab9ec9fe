// Departure of a client: the channel hears it at once, the record and an emptied
// channel wait for the end of the pass.
#include "channel/departure.h"

#include "channel/client_log.h"
#include "channel/game_end.h"
#include "channel/watchers.h"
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
    to_channel_but_sender(client, [&](const Client& hearer) {
      Tprintf(hearer.socket, MSG_PLAYERLEAVE, client.playernum);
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
  // A watcher leaves without a word to anyone but the count line.
  if (client.is_watcher() && client.channel() != nullptr) note_watchers_changed(*client.channel());
}
