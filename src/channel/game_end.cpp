// The end of a game. Only members still playing count as sides, so spectators and
// players who already lost cannot keep a game going between one live side.
#include "channel/game_end.h"

#include <string>

#include "core/text.h"
#include "net/send.h"
#include "wire/to_client.h"

SideCount count_sides(const Channel& channel, const Client* except) {
  SideCount result;
  std::string last_team;
  for (const auto& member : channel.members()) {
    if (member.get() == except || !plays_game(*member)) continue;
    if (!same_text_ignoring_case(member->team, last_team)) {
      last_team = member->team;
    } else if (!last_team.empty()) {
      continue;  // same team as the member before: the same side
    }
    ++result.sides;
    result.candidate = member.get();
  }
  return result;
}

void end_game(Channel& channel, const Client* except, const AfterEndgame& after) {
  channel.game_state = GAME_STOPPED;
  const int idle_left = channel.world->settings.timeout_outgame;
  to_members_but(channel, except, [&](Client& member) {
    Tprintf(member.socket, MSG_ENDGAME);
    member.play_state = PLAY_NONE;
    member.idle_left = idle_left;
    if (after) after(member);
  });
}
