// Placement by a weighted score of the field after the drop (the usual four features of
// simple falling-block bots). Specials: the helpful ones on oneself, the harmful ones on
// the leading opponent (the one with the lowest stack), switchfield only when it pays.
#include "client/core/bot.h"

#include <string>

#include "client/core/specials.h"

namespace client {

namespace {

// Negative weights punish and the positive one rewards. One cleared line (0.76) outweighs two new
// holes (0.72) when heights and bumps are equal.
constexpr double WEIGHT_HEIGHT = -0.51;
constexpr double WEIGHT_LINES = 0.76;
constexpr double WEIGHT_HOLES = -0.36;
constexpr double WEIGHT_BUMPS = -0.18;
constexpr int NUKE_WHEN_HEIGHT = 12;
constexpr int SWITCH_MARGIN = 4;
// Bounds the sideways loop in play_placement, so a piece that is blocked on its way cannot keep it
// running forever.
constexpr int MOVE_LIMIT = FIELD_WIDTH;

// Row 0 is the top, so the first block met from above sets the height: one in the bottom row gives
// 1, and gaps beneath it do not lower the result.
int column_height(const Field& field, int x) {
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    if (field.at(x, y) != CELL_EMPTY) return FIELD_HEIGHT - y;
  }
  return 0;
}

}  // namespace

int stack_height(const Field& field) {
  int top = 0;
  for (int x = 0; x < FIELD_WIDTH; ++x) {
    const int h = column_height(field, x);
    top = h > top ? h : top;
  }
  return top;
}

// Example: neighbouring columns of heights 2, 3 and 1 without holes add 6 to heights and 1 + 2 = 3
// to bumps, which makes -3.06 - 0.54 = -3.60. The first column has no left neighbour and adds no
// bump.
double field_score(const Field& field, int lines) {
  int heights = 0;
  int holes = 0;
  int bumps = 0;
  int previous = -1;
  for (int x = 0; x < FIELD_WIDTH; ++x) {
    const int h = column_height(field, x);
    heights += h;
    // Starts at the column's highest block, so each empty cell counted has a block somewhere above
    // it.
    for (int y = FIELD_HEIGHT - h; y < FIELD_HEIGHT; ++y)
      holes += field.at(x, y) == CELL_EMPTY ? 1 : 0;
    if (previous >= 0) bumps += h > previous ? h - previous : previous - h;
    previous = h;
  }
  return WEIGHT_HEIGHT * heights + WEIGHT_LINES * lines + WEIGHT_HOLES * holes +
         WEIGHT_BUMPS * bumps;
}

std::optional<Placement> choose_placement(const Engine& engine) {
  if (!engine.has_piece()) return std::nullopt;
  const Piece start = engine.piece();
  std::optional<Placement> best;
  for (int rotation = 0; rotation < ROTATIONS; ++rotation) {
    // Starts left of the field because the box's left columns may be empty: a shape whose cells
    // begin in box column 1 touches the wall at x = -1. Places that stick out are dropped by fits.
    for (int x = -PIECE_SIZE; x < FIELD_WIDTH; ++x) {
      Piece piece = start;
      piece.rotation = rotation;
      piece.x = x;
      // Turned at the top edge a piece may need the row below (the kick downwards).
      if (!engine.fits(piece)) ++piece.y;
      if (!engine.fits(piece)) continue;
      while (true) {
        Piece lower = piece;
        ++lower.y;
        if (!engine.fits(lower)) break;
        piece = lower;
      }
      // A copy, so trying out a drop leaves the engine's own field as it is.
      Field field = engine.field();
      for (const Cell& c : piece_shape(piece.kind, piece.rotation)) {
        field.set(piece.x + c.x, piece.y + c.y,
                  static_cast<std::uint8_t>(piece_colour(piece.kind)));
      }
      std::string collected;
      // Full lines go before scoring, so the score judges the field that the next piece will meet.
      const int lines = clear_full_lines(field, collected);
      const double score = field_score(field, lines);
      // Strictly greater, so among equal scores the first one found stays: the lowest rotation,
      // then the leftmost column.
      if (!best || score > best->score) best = Placement{rotation, x, score};
    }
  }
  return best;
}

// The engine must be the one the session drives, since its piece is read again after every step.
// Turning comes first because a wall kick can shift the column, which the moves then correct.
void play_placement(Session& session, const Engine& engine, const Placement& placement) {
  for (int turn = 0; turn < placement.rotation && engine.piece().rotation != placement.rotation;
       ++turn) {
    session.rotate(1);
  }
  for (int step = 0; step < MOVE_LIMIT && engine.has_piece() && engine.piece().x != placement.x;
       ++step) {
    session.move(engine.piece().x < placement.x ? 1 : -1);
  }
  session.hard_drop();
}

int special_target(const Session& session, char letter) {
  const Engine* engine = session.engine();
  if (!engine) return 0;
  const int own = session.own();
  const int own_height = stack_height(engine->field());
  int leader = 0;
  // Higher than any stack, so even an opponent whose field is filled to the top can become leader.
  // With equal heights the lower player number stays.
  int leader_height = FIELD_HEIGHT + 1;
  for (int n = 1; n <= MAX_PLAYERS; ++n) {
    const Player& p = session.player(n);
    if (n == own || !p.present || !p.playing) continue;
    if (same_team(p.team, session.team())) continue;
    const int h = stack_height(p.field);
    if (h < leader_height) {
      leader = n;
      leader_height = h;
    }
  }
  switch (letter) {
    case 'c':
    case 'g':
      return own;
    case 'n':
      return own_height >= NUKE_WHEN_HEIGHT ? own : 0;
    case 's':
      // With a margin of 4, an own stack of 10 against a leader's 6 is switched; against 7 the
      // special is dropped.
      return leader != 0 && own_height >= leader_height + SWITCH_MARGIN ? leader : 0;
    default:
      return leader;
  }
}

BotPlayer::BotPlayer(int think_ms, int min_players)
    : think_ms_(think_ms > 0 ? think_ms : 1), min_players_(min_players) {}

void BotPlayer::step(Session& session, std::int64_t now_ms) {
  // A negative time marks the first call. Both timers start from the caller's clock, so the first
  // action comes one think interval later and the player count has to settle from here.
  if (next_act_ < 0) {
    next_act_ = now_ms + think_ms_;
    count_changed_at_ = now_ms;
  }
  if (now_ms >= next_act_) {
    const Engine* engine = session.engine();
    if (engine && session.playing() && session.game_state() == GameState::RUNNING) {
      if (!engine->inventory().empty()) {
        const int target = special_target(session, engine->inventory().front());
        if (target == 0 || !session.use_special(target)) session.discard_special();
      }
      if (const auto placement = choose_placement(*engine)) {
        play_placement(session, *engine, *placement);
      } else {
        session.hard_drop();
      }
    }
    next_act_ = now_ms + think_ms_;
  }
  session.tick(now_ms);
  if (session.player_count() != seen_count_) {
    seen_count_ = session.player_count();
    count_changed_at_ = now_ms;
  }
  // The request goes out only after the count was refreshed above, so a player who has just come
  // or gone delays it. If the state stays STOPPED it is repeated after START_RETRY_MS.
  if (session.is_chanop() && session.game_state() == GameState::STOPPED &&
      seen_count_ >= min_players_ && now_ms - count_changed_at_ >= START_WAIT_MS &&
      now_ms - start_sent_at_ >= START_RETRY_MS) {
    session.ask_start();
    start_sent_at_ = now_ms;
  }
}

}  // namespace client
