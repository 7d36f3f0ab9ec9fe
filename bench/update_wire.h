// The game messages the load generator sends and recognises on receipt. Each update
// carries the sender's sequence number in a form the server passes on unchanged: a
// field update names it as cell coordinates of a partial field update (a valid one, so
// the server applies it without complaint), a level update as the level itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

constexpr char TERMINATOR = '\xff';
constexpr int ROOM_SIZE = 6;  // players per channel, the server's default capacity

enum class UpdateKind { FIELD, LEVEL };

struct Update {
  UpdateKind kind = UpdateKind::FIELD;
  int playernum = 0;
  std::uint32_t seq = 0;
};

// The largest sequence number a field update can carry (three coordinate pairs).
constexpr std::uint32_t MAX_FIELD_SEQ = 264u * 264u * 264u - 1u;

// Even sequence numbers are field updates and odd ones level updates, so a run sends
// both kinds in equal shares.
constexpr UpdateKind kind_of_seq(std::uint32_t seq) {
  return seq % 2 == 0 ? UpdateKind::FIELD : UpdateKind::LEVEL;
}

// The message with its terminator: "f <n> !<pairs>" or "lvl <n> <seq>".
std::string update_message(UpdateKind kind, int playernum, std::uint32_t seq);

// The update a received message (without its terminator) carries, or nothing for any
// other message (a full field, a chat line, a field text that carries no number).
std::optional<Update> parse_update(std::string_view message);

}  // namespace bench
