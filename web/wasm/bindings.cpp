// The page's door into the client core: one Session per module instance behind a small
// C interface. Bytes go in and out through one exchange buffer in the module's memory
// (protocol bytes stay bytes: no JavaScript string ever holds a message), and the
// state the page draws comes out as one snapshot in a fixed layout, read by
// web/src/core.ts. No clock and no socket here: the page hands in times and bytes.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "client/core/engine.h"
#include "client/core/events.h"
#include "client/core/field.h"
#include "client/core/line_splitter.h"
#include "client/core/protocol.h"
#include "client/core/rules.h"
#include "client/core/session.h"
#include "client/core/texts.h"

namespace {

// The snapshot's version: web/src/core.ts reads this layout and refuses another.
constexpr std::uint8_t SNAPSHOT_LAYOUT = 3;
constexpr std::size_t LOG_KEPT = 500;  // game log lines kept for the page

struct Page {
  std::unique_ptr<client::Session> session;
  client::LineSplitter splitter{client::Framing::GAME};
  std::string exchange;  // what the last call handed back
  // The game log: the session's events as lines, the last LOG_KEPT of them.
  std::deque<std::string> log;
  std::size_t log_total = 0;
  // The last winner as named when the win was announced (a winner who leaves at once,
  // a bot after its last game, is still named), until the next game starts.
  int winner = 0;
  std::string winner_nick;
  std::string winner_team;
  std::string last_words;  // the server's last words when the connection ended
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

std::string snapshot(const client::Session& s, long partyline_from, long log_from_wanted) {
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
  put_text(out, page.last_words);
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
  const long log_total = static_cast<long>(page.log_total);
  const long log_first = log_total - static_cast<long>(page.log.size());
  put_i32(out, log_total);
  const long log_from = log_from_wanted < log_first ? log_first : log_from_wanted;
  put_i32(out, log_total > log_from ? log_total - log_from : 0);
  for (long i = log_from; i < log_total; ++i) put_text(out, page.log[static_cast<std::size_t>(i - log_first)]);
  const auto& winlist = s.winlist();
  put_u8(out, static_cast<int>(winlist.size() > 255 ? 255 : winlist.size()));
  for (std::size_t i = 0; i < winlist.size() && i < 255; ++i) {
    put_u8(out, winlist[i].team ? 1 : 0);
    put_i32(out, winlist[i].score);
    put_text(out, winlist[i].name);
  }
  return out;
}

// The session's events into the game log; the winner and the last words kept aside.
void take_events(client::Session& s) {
  for (const client::Event& e : s.take_events()) {
    if (e.kind == client::EventKind::GAME_STARTED) {
      page.winner = 0;
      page.winner_nick.clear();
      page.winner_team.clear();
    } else if (e.kind == client::EventKind::GAME_WON) {
      page.winner = e.player;
      page.winner_nick = e.name;
      page.winner_team = e.text;
    } else if (e.kind == client::EventKind::DISCONNECTED) {
      page.last_words = e.text;
    }
    page.log.push_back(client::event_text(e));
    ++page.log_total;
    while (page.log.size() > LOG_KEPT) page.log.pop_front();
  }
}

// A fresh page for a new session: no partial message, no log, no winner.
void reset_page() {
  page.splitter = client::LineSplitter(client::Framing::GAME);
  page.log.clear();
  page.log_total = 0;
  page.winner = 0;
  page.winner_nick.clear();
  page.winner_team.clear();
  page.last_words.clear();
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
  reset_page();
  return hand_back(page.session->login());
}

// A new watcher's session: it logs in with nothing and sends nothing.
void lb_watch() {
  page.session = std::make_unique<client::Session>(client::Session::watcher());
  reset_page();
}

// Bytes from the server (the exchange buffer's first `size` bytes): every complete
// message goes to the session; a partial one waits for the rest.
void lb_receive(int size, double now_ms) {
  if (!page.session) return;
  const std::size_t n = static_cast<std::size_t>(size) < page.exchange.size()
                            ? static_cast<std::size_t>(size) : page.exchange.size();
  page.splitter.add(std::string_view(page.exchange.data(), n));
  while (const auto line = page.splitter.next()) {
    page.session->receive(*line, static_cast<std::int64_t>(now_ms));
  }
  take_events(*page.session);
}

void lb_tick(double now_ms) {
  if (!page.session) return;
  page.session->tick(static_cast<std::int64_t>(now_ms));
  take_events(*page.session);
}

// The connection has ended.
void lb_closed(double now_ms) {
  if (!page.session) return;
  page.session->connection_closed(static_cast<std::int64_t>(now_ms));
  take_events(*page.session);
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
    case 8:
      if (s.game_state() == client::GameState::STOPPED) {
        s.ask_start();
      } else {
        s.ask_stop();
      }
      break;
    case 9: s.toggle_pause(); break;
    default:
      if (action > 10 && action <= 10 + client::MAX_PLAYERS) s.use_special(action - 10);
      break;
  }
  take_events(s);
}

// A partyline input line, held in the exchange buffer's first `size` bytes.
void lb_say(int size) {
  if (!page.session) return;
  const std::size_t n = static_cast<std::size_t>(size) < page.exchange.size()
                            ? static_cast<std::size_t>(size) : page.exchange.size();
  page.session->say(std::string_view(page.exchange.data(), n));
  take_events(*page.session);
}

// The messages to send since the last call; their length, the bytes in the buffer.
int lb_output() { return page.session ? hand_back(page.session->take_output()) : hand_back({}); }

// The snapshot, with the partyline and game log lines from the given counts on.
int lb_snapshot(double partyline_from, double log_from) {
  if (!page.session) return hand_back({});
  return hand_back(snapshot(*page.session, static_cast<long>(partyline_from), static_cast<long>(log_from)));
}

}  // extern "C"
