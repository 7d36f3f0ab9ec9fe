// The page's door into the client core: one Session per module instance behind a small
// C interface. Bytes go in and out through one exchange buffer in the module's memory
// (protocol bytes stay bytes: no JavaScript string ever holds a message), and the
// state the page draws comes out as one snapshot in a fixed layout, read by
// web/src/core.ts. No clock and no socket here: the page hands in times and bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine.h"
#include "field.h"
#include "protocol.h"
#include "rules.h"
#include "session.h"

namespace {

// The snapshot's version: web/src/core.ts reads this layout and refuses another.
constexpr std::uint8_t SNAPSHOT_LAYOUT = 2;
constexpr std::size_t MESSAGE_MAX = 1022;  // the longest message a server sends

struct Page {
  std::unique_ptr<client::Session> session;
  std::string input;     // bytes received after the last complete message
  std::string exchange;  // what the last call handed back
  std::size_t messages_seen = 0;  // the game messages as the last snapshot gave them
  std::string last_message;
  // The last winner as named when the win was announced: a winner who leaves at once
  // (a bot after its last game) is still named on the page.
  int winner = 0;
  std::string winner_nick;
  std::string winner_team;
};

Page page;

void put_u8(std::string& out, int value) { out.push_back(static_cast<char>(value & 0xFF)); }

void put_i32(std::string& out, long value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// A text as a 16-bit length and its bytes.
void put_text(std::string& out, std::string_view text) {
  const std::size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
  out.push_back(static_cast<char>(n & 0xFF));
  out.push_back(static_cast<char>(n >> 8));
  out.append(text.substr(0, n));
}

void put_field(std::string& out, const client::Field& field) {
  for (int y = 0; y < client::FIELD_HEIGHT; ++y) {
    for (int x = 0; x < client::FIELD_WIDTH; ++x) out.push_back(static_cast<char>(field.at(x, y)));
  }
}

// The row the falling piece would land on.
int landing_row(const client::Engine& engine) {
  client::Piece ghost = engine.piece();
  while (true) {
    client::Piece lower = ghost;
    ++lower.y;
    if (!engine.fits(lower)) return ghost.y;
    ghost = lower;
  }
}

void put_own_game(std::string& out, const client::Session& session) {
  const client::Engine* engine = session.engine();
  put_u8(out, engine ? 1 : 0);
  if (!engine) return;
  put_u8(out, engine->lost() ? 1 : 0);
  put_field(out, engine->field());
  put_u8(out, engine->has_piece() ? 1 : 0);
  const client::Piece& piece = engine->piece();
  const int drop = engine->has_piece() ? landing_row(*engine) - piece.y : 0;
  put_u8(out, client::piece_colour(piece.kind));
  put_i32(out, drop);
  for (const client::Cell& cell : client::piece_shape(piece.kind, piece.rotation)) {
    put_i32(out, piece.x + cell.x);
    put_i32(out, piece.y + cell.y);
  }
  const client::PieceKind next = engine->next_piece();
  put_u8(out, client::piece_colour(next));
  for (const client::Cell& cell : client::piece_shape(next, 0)) {
    put_u8(out, cell.x);
    put_u8(out, cell.y);
  }
  put_i32(out, engine->level());
  put_i32(out, engine->lines());
  put_u8(out, engine->settings().special_capacity);
  std::string inventory(engine->inventory().begin(), engine->inventory().end());
  put_text(out, inventory);
}

std::string snapshot(const client::Session& s, long partyline_from, bool resend_messages) {
  std::string out;
  put_u8(out, SNAPSHOT_LAYOUT);
  put_u8(out, s.own());
  put_u8(out, s.in_channel() ? 1 : 0);
  put_u8(out, s.is_chanop() ? 1 : 0);
  put_u8(out, static_cast<int>(s.game_state()));
  put_u8(out, s.kicked() ? 1 : 0);
  put_u8(out, page.winner);
  put_text(out, page.winner_nick);
  put_text(out, page.winner_team);
  put_text(out, s.refusal());
  for (int n = 1; n <= client::MAX_PLAYERS; ++n) {
    const client::Player& p = s.player(n);
    put_u8(out, (p.present ? 1 : 0) | (p.playing ? 2 : 0) | (p.out ? 4 : 0));
    put_i32(out, p.level);
    put_text(out, p.nick);
    put_text(out, p.team);
    put_field(out, p.field);
  }
  put_own_game(out, s);
  // Only the lines the page has not seen yet: it keeps its own scrollback.
  const long total = static_cast<long>(s.partyline_total());
  const auto& lines = s.partyline();
  const long first_kept = total - static_cast<long>(lines.size());
  put_i32(out, total);
  long from = partyline_from < first_kept ? first_kept : partyline_from;
  put_i32(out, total > from ? total - from : 0);
  for (long i = from; i < total; ++i) put_text(out, lines[static_cast<std::size_t>(i - first_kept)]);
  // The game messages whole, and only when they changed (the session keeps the last 200).
  const auto& messages = s.game_messages();
  const bool changed = messages.size() != page.messages_seen ||
                       (!messages.empty() && messages.back() != page.last_message);
  put_u8(out, changed || resend_messages ? 1 : 0);
  if (changed || resend_messages) {
    page.messages_seen = messages.size();
    page.last_message = messages.empty() ? std::string() : messages.back();
    put_i32(out, static_cast<long>(messages.size()));
    for (const std::string& message : messages) put_text(out, message);
  }
  const auto& winlist = s.winlist();
  put_u8(out, static_cast<int>(winlist.size() > 255 ? 255 : winlist.size()));
  for (std::size_t i = 0; i < winlist.size() && i < 255; ++i) {
    put_u8(out, winlist[i].team ? 1 : 0);
    put_i32(out, winlist[i].score);
    put_text(out, winlist[i].name);
  }
  return out;
}

// Follows the winner of the last game: named at "playerwon", forgotten at "newgame".
void note_winner(const client::Session& s, std::string_view line) {
  if (line.substr(0, 8) == "newgame ") {
    page.winner = 0;
    page.winner_nick.clear();
    page.winner_team.clear();
  } else if (line.substr(0, 10) == "playerwon ") {
    page.winner = s.last_winner();
    const client::Player& p = s.player(page.winner);
    page.winner_nick = p.nick;
    page.winner_team = p.team;
  }
}

int hand_back(std::string text) {
  page.exchange = std::move(text);
  return static_cast<int>(page.exchange.size());
}

}  // namespace

extern "C" {

// The exchange buffer: callers write arguments into it (after lb_reserve) and read
// results from it (after a call that returned their length).
char* lb_buffer() { return page.exchange.data(); }
char* lb_reserve(int size) {
  page.exchange.assign(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  return page.exchange.data();
}

// A new session for the nick and team held in the exchange buffer (nick, a NUL byte,
// team); returns the length of its login message, ready in the buffer.
int lb_start(double seed) {
  const std::string& args = page.exchange;
  const std::size_t split = args.find('\0');
  std::string nick = args.substr(0, split);
  std::string team = split == std::string::npos ? std::string() : args.substr(split + 1);
  page.session = std::make_unique<client::Session>(std::move(nick), std::move(team),
                                                   static_cast<std::uint64_t>(seed));
  page.input.clear();
  page.winner = 0;
  page.winner_nick.clear();
  page.winner_team.clear();
  page.messages_seen = 0;
  page.last_message.clear();
  return hand_back(page.session->login());
}

// Bytes from the server (the exchange buffer's first `size` bytes): every complete
// message goes to the session; a partial one waits for the rest.
void lb_receive(int size, double now_ms) {
  if (!page.session) return;
  const std::size_t n = static_cast<std::size_t>(size) < page.exchange.size()
                            ? static_cast<std::size_t>(size) : page.exchange.size();
  page.input.append(page.exchange, 0, n);
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = page.input.find_first_of(std::string_view("\xff\n", 2), begin);
    if (end == std::string::npos) break;
    std::string_view line(page.input.data() + begin, end - begin);
    if (line.size() > MESSAGE_MAX) line = line.substr(0, MESSAGE_MAX);
    page.session->receive(line, static_cast<long>(now_ms));
    note_winner(*page.session, line);
    begin = end + 1;
  }
  page.input.erase(0, begin);
  if (page.input.size() > MESSAGE_MAX) page.input.erase(MESSAGE_MAX);
}

void lb_tick(double now_ms) {
  if (page.session) page.session->tick(static_cast<long>(now_ms));
}

// Actions: 1 left, 2 right, 3 rotate clockwise, 4 rotate the other way, 5 soft drop,
// 6 hard drop, 7 discard the first special, 8 start or stop, 9 pause or go on,
// 10 + N use the first special on player N.
void lb_act(int action) {
  if (!page.session) return;
  client::Session& s = *page.session;
  switch (action) {
    case 1: s.move(-1); break;
    case 2: s.move(1); break;
    case 3: s.rotate(1); break;
    case 4: s.rotate(-1); break;
    case 5: s.soft_drop(); break;
    case 6: s.hard_drop(); break;
    case 7: s.discard_special(); break;
    case 8: s.start_or_stop(); break;
    case 9: s.toggle_pause(); break;
    default:
      if (action > 10 && action <= 10 + client::MAX_PLAYERS) s.use_special(action - 10);
      break;
  }
}

// A partyline input line, held in the exchange buffer's first `size` bytes.
void lb_say(int size) {
  if (!page.session) return;
  const std::size_t n = static_cast<std::size_t>(size) < page.exchange.size()
                            ? static_cast<std::size_t>(size) : page.exchange.size();
  page.session->say(std::string_view(page.exchange.data(), n));
}

// The messages to send since the last call; their length, the bytes in the buffer.
int lb_output() { return page.session ? hand_back(page.session->take_output()) : hand_back({}); }

// The snapshot: partyline lines from the given count on, game messages when they
// changed since the last snapshot (or always, with `all_messages`).
int lb_snapshot(double partyline_from, int all_messages) {
  if (!page.session) return hand_back({});
  return hand_back(snapshot(*page.session, static_cast<long>(partyline_from), all_messages != 0));
}

}  // extern "C"
