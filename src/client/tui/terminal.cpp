// The full-screen terminal client on ncursesw, drawn from the session's state after
// every pass (`layout.h` says where): the own field with its falling piece, the piece's
// landing place (ghost) and the stack drawn three ways; the other fields; the panel with
// a status that stays, the coloured special inventory, a key hint that fits, the event
// log, the chat with its scrollback and the input line; boxed overlays (help with the
// specials' legend, winlist, questions) and the end-of-game banner over the others'
// fields. Signals only set a flag, and the loop ends through the one exit path that
// restores the terminal.
#include "client/tui/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "client/core/field.h"
#include "client/core/key_bindings.h"
#include "client/core/session.h"
#include "client/core/texts.h"
#include "client/net/connection.h"
#include "client/net/run_loop.h"
#include "client/net/system.h"
#include "client/tui/keys.h"
#include "client/tui/layout.h"
#include "client/tui/screen.h"

namespace client {

namespace {

constexpr int OWN_CELL_WIDTH = 2;
// The longest planned sleep between passes; it sets how promptly the game's clock is advanced and
// the screen redrawn when no input arrives.
constexpr std::int64_t LOOP_WAIT_MS = 20;
constexpr std::int64_t BANNER_MS = 4000;
constexpr std::size_t LOG_KEPT = 300;
constexpr std::size_t HISTORY_KEPT = 50;
constexpr int EXIT_QUIT = 0;
constexpr int EXIT_LOST = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_SIGNAL_BASE = 128;
constexpr wint_t KEY_ESCAPE_BYTE = 27;
// Counted in bytes and tested before a character is added, so a 3-byte character typed at 499
// bytes still goes in and makes 502.
constexpr std::size_t INPUT_MAX = 500;
constexpr char OPERATOR_MARK = '@';

// The terminal's own words (the session's are in core/texts.h).
constexpr const char* TOO_SMALL = "The terminal needs at least 80 x 24 (q quits)";
constexpr const char* ASK_QUIT = "A game is on. Quit? (y/n)";
constexpr const char* ASK_STOP = "Stop the game for everyone? (y/n)";
constexpr const char* GAME_IS_ON = "*** A game is on already";
constexpr const char* NO_GAME_TO_STOP = "*** There is no game to stop";
constexpr const char* MORE_BELOW = "-- more below (PgDn) --";
constexpr const char* PROMPT_IDLE = "> (Tab to chat)";
constexpr const char* CHAT_HINT = "Enter send  Up/Down history  PgUp/PgDn scroll  Tab/Esc game";
constexpr const char* CHAT_HINT_SHORT = "Enter sends  Up history  Esc game";
constexpr const char* HELP_FOOTER = "@ = channel operator; in chat: /me ACTION, /team NAME, /help";
constexpr const char* LEGEND_TITLE =
    "Specials (lines cleared collect them; 1-6 use the first on a player):";
constexpr const char* SPECIAL_KEYS = "1-6";
constexpr const char* SPECIAL_KEYS_HELP = "use the first special";

// A signal handler may portably write only a volatile sig_atomic_t like this one. Zero means no
// signal, as signal numbers are positive; the front end polls it in finished() and run_terminal()
// turns it into the exit status.
volatile sig_atomic_t signal_seen = 0;

void on_signal(int number) { signal_seen = number; }

enum class Style { PLAIN, HIT, GOOD, NOTICE, BOLD };

struct LogLine {
  std::string text;
  Style style = Style::PLAIN;
};

// Text as the terminal may show it: control bytes (a relayed line feed, say) become blanks.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay as they are, so UTF-8 sequences survive. The unsigned copy matters:
    // with a signed char they would be negative and count as control bytes.
    if (b < ' ' || b == 0x7f) c = ' ';
  }
  return out;
}

// The number of screen columns of a UTF-8 text, counting each character as one.
int columns_of(std::string_view text) {
  int n = 0;
  // Continuation bytes have the form 10xxxxxx and count nothing: the two bytes C3 A9 of one
  // accented letter add 1 and then 0.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
  return n;
}

// Turns keys into session calls, events into styled log lines and the banner, and the whole state
// into a fresh picture on draw(). It holds references to the session and the screen, so both must
// outlive it.
class Ui {
 public:
  Ui(Session& session, const Screen& screen, KeyBindings bindings)
      : session_(session), screen_(screen), bindings_(std::move(bindings)) {}

  // Handles one key; false when the player has asked to quit.
  bool key(wint_t ch, bool is_key_code);
  void event(const Event& e);
  void note(std::string text, Style style) { log_line(std::move(text), style); }
  void draw(std::int64_t now_ms);

 private:
  // One overlay at a time. The two ASK values are questions that take the next key as their
  // answer; HELP and WINLIST leave the game keys working.
  enum class Overlay { NONE, HELP, WINLIST, ASK_QUIT, ASK_STOP };

  bool game_key(const std::string& name);
  void chat_key(wint_t ch, bool is_key_code, const std::string& name);
  void log_line(std::string text, Style style);
  void scroll_chat(int rows);

  void draw_own(const Rect& r);
  void draw_other(int number, const Rect& r, const Layout& layout);
  void draw_panel(const Layout& layout);
  void draw_status(int y, const Rect& r);
  void draw_specials(int y, const Rect& r);
  void draw_box(const std::vector<LogLine>& lines, int top, int left, int width);
  void draw_overlay(const std::vector<LogLine>& lines);
  void draw_banner(const Layout& layout);
  std::vector<LogLine> help_lines() const;
  std::vector<LogLine> winlist_lines() const;
  std::string hint(int width) const;
  std::string first_key(Action action) const;

  void put(int y, int x, std::string_view text, int width);
  void styled(int y, int x, std::string_view text, int width, Style style);
  void put_cell(int y, int x, std::uint8_t cell, int width, bool falling);
  attr_t style_attr(Style style) const;

  Session& session_;
  const Screen& screen_;
  KeyBindings bindings_;
  bool chatting_ = false;
  Overlay overlay_ = Overlay::NONE;
  std::string input_;
  // The unsent line, set aside while the history is browsed.
  std::string draft_;
  std::deque<std::string> history_;
  // Equal to history_.size() while no old line is being shown, otherwise the index of the line
  // shown.
  std::size_t history_at_ = 0;
  std::deque<LogLine> log_;
  int chat_scroll_ = 0;  // chat rows scrolled back from the newest
  // The session's running partyline total at the last full draw; the difference tells how many
  // lines are new.
  std::size_t chat_seen_ = 0;
  // Remembered from the last draw so that key handling knows the page size; it stays at least 1.
  int chat_rows_ = 1;
  std::string banner_;
  std::int64_t banner_until_ = 0;
  std::int64_t now_ = 0;
};

attr_t Ui::style_attr(Style style) const {
  // Without colours each style falls back on a plain attribute, so hits and notices still stand
  // out on a monochrome terminal.
  const bool c = screen_.colours();
  switch (style) {
    case Style::HIT: return c ? COLOR_PAIR(PAIR_HIT) | A_BOLD : A_REVERSE;
    case Style::GOOD: return c ? COLOR_PAIR(PAIR_GOOD) | A_BOLD : A_BOLD;
    case Style::NOTICE: return c ? COLOR_PAIR(PAIR_NOTICE) | A_BOLD : A_UNDERLINE;
    case Style::BOLD: return A_BOLD;
    case Style::PLAIN: break;
  }
  return A_NORMAL;
}

void Ui::put(int y, int x, std::string_view text, int width) {
  // Rows off the screen are dropped here, so callers may pass positions computed for a panel that
  // is too short.
  if (width <= 0 || y < 0 || y >= LINES || x >= COLS) return;
  // Cut by characters so that no UTF-8 sequence is split.
  const std::string shown = printable(text);
  std::size_t bytes = 0;
  int columns = 0;
  while (bytes < shown.size()) {
    // Finds the end of one whole character before deciding whether it fits. With width 2, a text
    // of a one-byte, a two-byte and another one-byte character stops after two characters, which
    // is 3 bytes.
    std::size_t next = bytes + 1;
    while (next < shown.size() && (static_cast<unsigned char>(shown[next]) & 0xC0) == 0x80) ++next;
    if (columns + 1 > width) break;
    ++columns;
    bytes = next;
  }
  mvaddnstr(y, x, shown.c_str(), static_cast<int>(bytes));
}

void Ui::styled(int y, int x, std::string_view text, int width, Style style) {
  const attr_t attr = style_attr(style);
  attron(attr);
  put(y, x, text, width);
  attroff(attr);
}

void Ui::log_line(std::string text, Style style) {
  log_.push_back({std::move(text), style});
  while (log_.size() > LOG_KEPT) log_.pop_front();
}

void Ui::event(const Event& e) {
  Style style = Style::PLAIN;
  const int own = session_.own();
  switch (e.kind) {
    case EventKind::SPECIAL:
      // Only a special that someone else used on us is shown as a hit; one we used on ourselves
      // stays plain.
      style = e.player == own && e.from != own ? Style::HIT : Style::PLAIN;
      break;
    case EventKind::LINES_ADDED:
      // Lines count as a hit only while we are playing and when the sender is neither ourselves
      // nor a team mate.
      style = e.from != own && !same_team(session_.player(e.from).team, session_.team()) &&
                      session_.playing()
                  ? Style::HIT
                  : Style::PLAIN;
      break;
    case EventKind::PLAYER_OUT:
    case EventKind::KICKED:
    case EventKind::DISCONNECTED:
    case EventKind::REFUSED:
      // Here count acts as a mark, not a quantity: 1 picks the strong style, as does an event
      // about our own player.
      style = e.count == 1 || e.player == own ? Style::HIT : Style::PLAIN;
      break;
    case EventKind::GAME_WON:
    case EventKind::GAME_ENDED:
      style = e.count == 1 ? Style::GOOD : Style::BOLD;
      // The banner drops the first four bytes, the length of a leading "*** ". substr throws when
      // the text is shorter than that, so event_text() must give at least four bytes for both of
      // these kinds.
      banner_ = event_text(e).substr(4);
      // Measured from the event's own time, not from the draw that first shows it.
      banner_until_ = e.at_ms + BANNER_MS;
      break;
    case EventKind::OPERATOR_CHANGED:
      style = e.count == 1 ? Style::GOOD : Style::NOTICE;
      break;
    case EventKind::NOT_OPERATOR:
    case EventKind::TEAM_REFUSED:
      style = Style::NOTICE;
      break;
    default:
      break;
  }
  log_line(event_text(e), style);
}

void Ui::scroll_chat(int rows) {
  // The limit leaves the oldest lines filling the view: 30 lines in 8 rows can scroll back 22.
  // With fewer lines than rows it is 0.
  const int most = std::max(0, static_cast<int>(session_.partyline().size()) - chat_rows_);
  chat_scroll_ = std::clamp(chat_scroll_ + rows, 0, most);
}

std::string Ui::first_key(Action action) const {
  // Hints and messages name the first bound key; an action without a key shows as "-" and never
  // reads front() of an empty list.
  const auto& keys = bindings_.keys_of(action);
  return keys.empty() ? std::string("-") : keys.front();
}

bool Ui::key(wint_t ch, bool is_key_code) {
  const std::string name = key_name(ch, is_key_code);
  // Handled before everything else so that resizing the window does not answer an open question.
  // The next draw computes the layout from the new size.
  if (is_key_code && ch == KEY_RESIZE) return true;
  if (overlay_ == Overlay::ASK_QUIT || overlay_ == Overlay::ASK_STOP) {
    const bool yes = ch == 'y' || ch == 'Y';
    const Overlay asked = overlay_;
    // The question closes on whatever key comes; only y or Y carries it out, so a stray key means
    // no.
    overlay_ = Overlay::NONE;
    if (yes && asked == Overlay::ASK_QUIT) return false;
    if (yes && asked == Overlay::ASK_STOP) session_.ask_stop();
    return true;
  }
  // Chat takes the key before the bindings are looked up, so letters and digits that steer the
  // game are typed as text.
  if (chatting_) {
    chat_key(ch, is_key_code, name);
    return true;
  }
  return game_key(name);
}

void Ui::chat_key(wint_t ch, bool is_key_code, const std::string& name) {
  // Escape is matched by its byte because key_name() has no name for it. input_ is left alone, so
  // a half-written line is still there when chat is opened again.
  if (name == "Tab" || (!is_key_code && ch == KEY_ESCAPE_BYTE)) {
    chatting_ = false;
  } else if (name == "Enter") {
    if (!input_.empty()) {
      session_.say(input_);
      history_.push_back(input_);
      while (history_.size() > HISTORY_KEPT) history_.pop_front();
    }
    // Set after the history has been trimmed, so the index cannot point past its end. An empty
    // Enter also comes here: it stops browsing and returns the chat to its newest line.
    history_at_ = history_.size();
    input_.clear();
    chat_scroll_ = 0;
  } else if (name == "Backspace") {
    // Removes one whole UTF-8 character: the continuation bytes from the end first, then the byte
    // that leads them.
    while (!input_.empty() && (static_cast<unsigned char>(input_.back()) & 0xC0) == 0x80)
      input_.pop_back();
    if (!input_.empty()) input_.pop_back();
  } else if (name == "Up") {
    // With history a, b and the unsent line c, Up saves c and shows b, and Up again shows a. Down
    // then shows b, and Down once more brings back c from draft_.
    if (history_at_ == history_.size()) draft_ = input_;
    if (history_at_ > 0) input_ = history_[--history_at_];
  } else if (name == "Down") {
    if (history_at_ < history_.size()) {
      ++history_at_;
      input_ = history_at_ == history_.size() ? draft_ : history_[history_at_];
    }
  } else if (name == "PgUp") {
    scroll_chat(std::max(1, chat_rows_ - 1));
  } else if (name == "PgDn") {
    scroll_chat(-std::max(1, chat_rows_ - 1));
  } else if (!is_key_code && ch >= ' ' && ch != 0x7f && input_.size() < INPUT_MAX) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    // Converts to the locale's encoding, which is why run_terminal() calls setlocale() first. A
    // character the locale cannot express returns -1 and is dropped.
    const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state);
    if (n != static_cast<std::size_t>(-1)) input_.append(bytes, n);
  }
}

bool Ui::game_key(const std::string& name) {
  if (name.empty()) return true;
  // Digits up to MAX_PLAYERS choose the target of a special before the bindings are consulted, so
  // a binding on one of them has no effect here. The one-character test works only while
  // MAX_PLAYERS is below 10.
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '0' + MAX_PLAYERS) {
    overlay_ = Overlay::NONE;
    session_.use_special(name[0] - '0');
    return true;
  }
  const Action action = bindings_.action_of(name);
  // Any key but the overlay's own closes the help and the winlist.
  if (!(overlay_ == Overlay::HELP && action == Action::HELP) &&
      !(overlay_ == Overlay::WINLIST && action == Action::WINLIST)) {
    // The overlay's own key is exempt because its case below toggles: closing it here first would
    // make the toggle open it again.
    overlay_ = Overlay::NONE;
  }
  switch (action) {
    case Action::MOVE_LEFT: session_.move(-1); break;
    case Action::MOVE_RIGHT: session_.move(1); break;
    case Action::ROTATE_CW: session_.rotate(1); break;
    case Action::ROTATE_CCW: session_.rotate(-1); break;
    case Action::SOFT_DROP: session_.soft_drop(); break;
    case Action::HARD_DROP: session_.hard_drop(); break;
    case Action::DISCARD_SPECIAL: session_.discard_special(); break;
    case Action::START_GAME:
      // Tested here rather than left to the session so that the message can name the key that
      // stops the game.
      if (session_.game_state() != GameState::STOPPED) {
        log_line(std::string(GAME_IS_ON) + " (" + first_key(Action::STOP_GAME) + " stops it)",
                 Style::NOTICE);
      } else {
        session_.ask_start();
      }
      break;
    case Action::STOP_GAME:
      if (session_.game_state() == GameState::STOPPED) {
        log_line(NO_GAME_TO_STOP, Style::NOTICE);
      } else if (!session_.is_chanop()) {
        session_.ask_stop();  // says who may
      } else {
        // Nothing is sent yet; key() calls ask_stop() once the question is answered with y.
        overlay_ = Overlay::ASK_STOP;
      }
      break;
    case Action::PAUSE: session_.toggle_pause(); break;
    case Action::WINLIST:
      overlay_ = overlay_ == Overlay::WINLIST ? Overlay::NONE : Overlay::WINLIST;
      break;
    case Action::HELP: overlay_ = overlay_ == Overlay::HELP ? Overlay::NONE : Overlay::HELP; break;
    case Action::CHAT: chatting_ = true; break;
    case Action::SCROLL_UP: scroll_chat(std::max(1, chat_rows_ - 1)); break;
    case Action::SCROLL_DOWN: scroll_chat(-std::max(1, chat_rows_ - 1)); break;
    case Action::QUIT:
      // False travels through key() to the front end, which ends the loop. During our own game the
      // question comes first, and key() returns false on a yes.
      if (!session_.playing()) return false;
      overlay_ = Overlay::ASK_QUIT;
      break;
    case Action::COUNT: break;
  }
  return true;
}

// Expects a width of 1 or 2. Meaning sits in the last column: an empty cell is " ." or ".", and a
// special has its letter at the right.
void Ui::put_cell(int y, int x, std::uint8_t cell, int width, bool falling) {
  const std::string blank(static_cast<std::size_t>(width), ' ');
  if (cell == CELL_EMPTY) {
    mvaddstr(y, x, width == 2 ? " ." : ".");
    return;
  }
  if (is_special(cell)) {
    std::string text = blank;
    text.back() = special_letter(cell);
    const attr_t attr = screen_.colours() ? COLOR_PAIR(PAIR_SPECIAL) | A_BOLD : A_REVERSE;
    attron(attr);
    mvaddstr(y, x, text.c_str());
    attroff(attr);
    return;
  }
  // The falling piece as brackets, the stack as solid colour.
  const std::string face =
      falling ? (width == 2 ? "[]" : "#")
              : (screen_.colours() ? blank : std::string(static_cast<std::size_t>(width), '#'));
  if (screen_.colours()) {
    // Block colour is the background, under blanks for the stack and black brackets for the
    // falling piece: colour 3 gives pair_of(0, 3), which is 1 + 0 * 7 + 3 = 4.
    const attr_t attr = COLOR_PAIR(pair_of(0, colour_index(cell))) | (falling ? A_BOLD : 0);
    attron(attr);
    mvaddstr(y, x, face.c_str());
    attroff(attr);
  } else {
    mvaddstr(y, x, face.c_str());
  }
}

void Ui::draw_own(const Rect& r) {
  const Engine* engine = session_.engine();
  // The engine holds the live field of our own game; before there is one, the field kept for our
  // player number is drawn.
  const Field& field = engine ? engine->field() : session_.player(session_.own()).field;
  bool piece_cell[FIELD_WIDTH][FIELD_HEIGHT] = {};
  bool ghost_cell[FIELD_WIDTH][FIELD_HEIGHT] = {};
  int piece_colour_index = 0;
  // A lost or stopped game still has an engine, so playing() is needed as well to keep an old
  // piece and its ghost off the screen.
  if (engine && engine->has_piece() && session_.playing()) {
    const Piece& piece = engine->piece();
    piece_colour_index = piece_colour(piece.kind);
    Piece ghost = piece;
    // lower moves one row ahead and is copied to ghost only if it fits: when rows up to 15 fit and
    // 16 does not, ghost stops at 15.
    for (Piece lower = ghost; ++lower.y, engine->fits(lower);) ghost = lower;
    for (const Cell& c : piece_shape(piece.kind, piece.rotation)) {
      // A piece may have cells outside the field; skipping them keeps the array indexes in range.
      if (Field::inside(piece.x + c.x, piece.y + c.y))
        piece_cell[piece.x + c.x][piece.y + c.y] = true;
      if (Field::inside(ghost.x + c.x, ghost.y + c.y))
        ghost_cell[ghost.x + c.x][ghost.y + c.y] = true;
    }
  }
  std::string title = " " + std::to_string(session_.own()) + " ";
  if (session_.is_chanop()) title += OPERATOR_MARK;
  title += session_.nick() + (session_.team().empty() ? "" : " [" + session_.team() + "]") + " ";
  mvaddch(r.y, r.x, ACS_ULCORNER);
  mvhline(r.y, r.x + 1, ACS_HLINE, r.w - 2);
  mvaddch(r.y, r.x + r.w - 1, ACS_URCORNER);
  // Written over the border line, so it must come after it; the width of r.w - 4 spares the corner
  // and one line character on each side.
  styled(r.y, r.x + 2, title, r.w - 4, Style::BOLD);
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    mvaddch(r.y + 1 + y, r.x, ACS_VLINE);
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      const int sx = r.x + 1 + x * OWN_CELL_WIDTH;
      // The falling piece goes over everything, the ghost shows only on empty cells, and the field
      // fills the rest.
      if (piece_cell[x][y]) {
        put_cell(r.y + 1 + y, sx, static_cast<std::uint8_t>(piece_colour_index), OWN_CELL_WIDTH,
                 true);
      } else if (ghost_cell[x][y] && field.at(x, y) == CELL_EMPTY) {
        const attr_t attr =
            screen_.colours() ? COLOR_PAIR(PAIR_GHOST_BASE + piece_colour_index) : A_DIM;
        attron(attr);
        mvaddstr(r.y + 1 + y, sx, "::");
        attroff(attr);
      } else {
        put_cell(r.y + 1 + y, sx, field.at(x, y), OWN_CELL_WIDTH, false);
      }
    }
    mvaddch(r.y + 1 + y, r.x + r.w - 1, ACS_VLINE);
  }
  mvaddch(r.y + FIELD_HEIGHT + 1, r.x, ACS_LLCORNER);
  mvhline(r.y + FIELD_HEIGHT + 1, r.x + 1, ACS_HLINE, r.w - 2);
  mvaddch(r.y + FIELD_HEIGHT + 1, r.x + r.w - 1, ACS_LRCORNER);
}

void Ui::draw_other(int number, const Rect& r, const Layout& layout) {
  const Player& p = session_.player(number);
  // The rectangle's last column is left free as a gap to the next field.
  const int width = r.w - 1;
  std::string head = std::to_string(number) + " ";
  if (p.present && number == session_.operator_number()) head += OPERATOR_MARK;
  head += p.present ? p.nick : "-";
  if (p.present && !p.team.empty()) head += "/" + p.team;
  // Covers anyone present but not playing while a game runs or is paused; " out" then takes the
  // place of the level.
  const bool out = p.present && !p.playing && session_.game_state() != GameState::STOPPED;
  std::string level = p.present && p.level > 0 ? " " + std::to_string(p.level) : "";
  if (out) level = " out";
  const int head_room = std::max(0, width - static_cast<int>(level.size()));
  if (columns_of(head) > head_room) head.resize(static_cast<std::size_t>(head_room));
  // Blanks push the level to the right edge: width 12, a head of 6 columns and the level " 14"
  // leave 12 - 6 - 3 = 3 blanks.
  head += std::string(static_cast<std::size_t>(
                          std::max(0, width - columns_of(head) - static_cast<int>(level.size()))),
                      ' ') +
          level;
  // Players who are out of the running game are dimmed.
  styled(r.y, r.x, head, width, Style::PLAIN);
  // Changes the attributes of cells already written, so it has to follow the text. It covers the
  // padding too, which makes the line under the head unbroken.
  mvchgat(r.y, r.x, width, out ? A_DIM : A_UNDERLINE, 0, nullptr);
  if (layout.full_height) {
    for (int y = 0; y < FIELD_HEIGHT; ++y) {
      for (int x = 0; x < FIELD_WIDTH; ++x) {
        const std::uint8_t cell = p.field.at(x, y);
        const int sx = r.x + x * layout.cell_width;
        if (cell == CELL_EMPTY) {
          // An empty seat gets blanks instead of dots, which sets it apart from a present player
          // with an empty field.
          mvaddstr(r.y + 1 + y, sx,
                   layout.cell_width == 2 ? (p.present ? " ." : "  ") : (p.present ? "." : " "));
        } else {
          put_cell(r.y + 1 + y, sx, cell, layout.cell_width, false);
        }
      }
    }
    return;
  }
  for (int row = 0; row < FIELD_HEIGHT / 2; ++row) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      // One screen row stands for two field rows: row 3 shows field rows 6 and 7.
      const int upper = colour_index(p.field.at(x, 2 * row));
      const int lower = colour_index(p.field.at(x, 2 * row + 1));
      for (int part = 0; part < layout.cell_width; ++part) {
        move(r.y + 1 + row, r.x + x * layout.cell_width + part);
        if (upper == 0 && lower == 0) {
          addch(p.present && part == layout.cell_width - 1 ? '.' : ' ');
        } else if (screen_.colours()) {
          // The upper half block paints the top cell in the foreground and the bottom cell in the
          // background: colours 2 over 5 use pair 1 + 2 * 7 + 5 = 20.
          attron(COLOR_PAIR(pair_of(upper, lower)));
          addstr("\u2580");
          attroff(COLOR_PAIR(pair_of(upper, lower)));
        } else {
          // Without colours the glyph alone tells which halves are filled: full, upper or lower
          // block.
          addstr(upper != 0 && lower != 0 ? "\u2588" : upper != 0 ? "\u2580" : "\u2584");
        }
      }
    }
  }
}

void Ui::draw_status(int y, const Rect& r) {
  std::string_view word;
  Style style = Style::BOLD;
  switch (session_.status()) {
    case PlayStatus::NO_GAME: word = STATUS_NO_GAME; break;
    case PlayStatus::PLAYING: word = STATUS_PLAYING; style = Style::GOOD; break;
    case PlayStatus::OUT: word = STATUS_OUT; style = Style::HIT; break;
    case PlayStatus::WATCHING: word = STATUS_WATCHING; style = Style::NOTICE; break;
    case PlayStatus::PAUSED: word = STATUS_PAUSED; style = Style::NOTICE; break;
    case PlayStatus::WINNER: word = STATUS_WINNER; style = Style::GOOD; break;
  }
  const std::string shown = " " + std::string(word) + " ";
  styled(y, r.x, shown, r.w, style);
  mvchgat(y, r.x, static_cast<int>(shown.size()), A_REVERSE | style_attr(style), 0, nullptr);
  const Engine* engine = session_.engine();
  // Without an engine there are no level, lines or next piece to show, so the status word stands
  // alone.
  if (!engine) return;
  const std::string numbers = " Lvl " + std::to_string(engine->level()) + " Lines " +
                              std::to_string(engine->lines()) + " Next ";
  const int nx = r.x + static_cast<int>(shown.size());
  put(y, nx, numbers, r.x + r.w - nx);
  // The next piece in one row of half blocks.
  const int px = nx + static_cast<int>(numbers.size());
  const PieceKind kind = engine->next_piece();
  const int colour = piece_colour(kind);
  for (int x = 0; x < PIECE_SIZE && px + x < r.x + r.w; ++x) {
    bool upper = false;
    bool lower = false;
    // Checks whether the unrotated shape has a cell in this column in its row 0 and its row 1;
    // those two rows become the halves of one character.
    for (const Cell& c : piece_shape(kind, 0)) {
      upper = upper || (c.x == x && c.y == 0);
      lower = lower || (c.x == x && c.y == 1);
    }
    move(y, px + x);
    if (!upper && !lower) {
      addch(' ');
    } else if (screen_.colours()) {
      attron(COLOR_PAIR(pair_of(upper ? colour : 0, lower ? colour : 0)));
      addstr("\u2580");
      attroff(COLOR_PAIR(pair_of(upper ? colour : 0, lower ? colour : 0)));
    } else {
      addstr(upper && lower ? "\u2588" : upper ? "\u2580" : "\u2584");
    }
  }
}

void Ui::draw_specials(int y, const Rect& r) {
  const Engine* engine = session_.engine();
  const std::string label = "Specials: ";
  put(y, r.x, label, r.w);
  if (!engine || engine->inventory().empty()) return;
  const auto& inventory = engine->inventory();
  const char first = inventory.front();
  const std::string next = " next: " + std::string(1, first) + " = " + special_name(first);
  // Keeps three columns for the "+N" mark besides the label and the next text: 58 columns, a label
  // of 10 and a next text of 21 leave 24 letters.
  const int letters_room = r.w - static_cast<int>(label.size()) - static_cast<int>(next.size()) - 3;
  int x = r.x + static_cast<int>(label.size());
  int shown = 0;
  for (char letter : inventory) {
    if (shown >= letters_room) break;
    // The position in SPECIAL_LETTERS selects the colour pair, so that order and LETTER_COLOURS
    // must stay in step.
    const auto index = static_cast<short>(SPECIAL_LETTERS.find(letter));
    const attr_t attr = screen_.colours() ? COLOR_PAIR(PAIR_LETTER_BASE + index) | A_BOLD : A_BOLD;
    attron(attr);
    mvaddch(y, x++, static_cast<chtype>(letter));
    attroff(attr);
    ++shown;
  }
  if (shown < static_cast<int>(inventory.size())) {
    put(y, x, "+" + std::to_string(inventory.size() - static_cast<std::size_t>(shown)), 3);
    // Moves on by the full three columns even when "+7" fills two, which leaves a blank before the
    // next text.
    x += 3;
  }
  put(y, x, next, r.x + r.w - x);
}

std::string Ui::hint(int width) const {
  if (chatting_)
    return static_cast<int>(std::string_view(CHAT_HINT).size()) <= width ? CHAT_HINT
                                                                         : CHAT_HINT_SHORT;
  struct Item {
    Action action;
    const char* word;
    const char* short_word;  // "" for the key alone
  };
  std::vector<Item> items;
  // Keys that start, stop or pause the game are offered to the channel operator alone.
  if (session_.is_chanop()) {
    items = {{Action::START_GAME, "start", "go"},
             {Action::STOP_GAME, "stop", "stop"},
             {Action::PAUSE, "pause", "pause"}};
  }
  for (const Item& item : {Item{Action::HELP, "help", "help"}, Item{Action::CHAT, "chat", "chat"},
                           Item{Action::WINLIST, "wins", ""}, Item{Action::QUIT, "quit", ""}}) {
    items.push_back(item);
  }
  // Longest form first: "key word" by two blanks, then by one, then short words, then the
  // keys alone.
  std::string text;
  for (int form = 0; form < 4; ++form) {
    text.clear();
    for (const Item& item : items) {
      if (!text.empty()) text += form == 0 ? "  " : " ";
      text += first_key(item.action);
      const char* word = form < 2 ? item.word : form == 2 ? item.short_word : "";
      if (*word != '\0') text += std::string(" ") + word;
    }
    // Stops at the first form that fits. If none does, the keys-only form remains and put() cuts
    // it at the panel's edge.
    if (static_cast<int>(text.size()) <= width) break;
  }
  return text;
}

void Ui::draw_panel(const Layout& layout) {
  const Rect& r = layout.panel;
  int y = r.y;
  draw_status(y++, r);
  draw_specials(y++, r);
  attron(A_DIM);
  put(y++, r.x, hint(r.w), r.w);
  attroff(A_DIM);
  // The event log, the newest at the bottom.
  const int log_first = static_cast<int>(log_.size()) - layout.log_rows;
  for (int i = 0; i < layout.log_rows; ++i, ++y) {
    const int index = log_first + i;
    // With 2 entries in 5 rows the index starts at -3, so the first three rows stay blank and the
    // newest entry sits at the bottom.
    if (index < 0) continue;
    const LogLine& line = log_[static_cast<std::size_t>(index)];
    styled(y, r.x, line.text, r.w, line.style);
  }
  // The chat, scrolled back by chat_scroll_ rows; new lines keep a scrolled view still.
  chat_rows_ = std::max(1, layout.chat_rows);
  const auto& chat = session_.partyline();
  // Uses the running total, as the deque's size stops growing once old lines are dropped from it.
  const std::size_t fresh = session_.partyline_total() - chat_seen_;
  chat_seen_ = session_.partyline_total();
  // Scrolled back by 5 with 2 new lines becomes 7, so the same lines stay in view. At 0 the view
  // follows the newest line.
  if (chat_scroll_ > 0) chat_scroll_ += static_cast<int>(fresh);
  // Clamped after the shift, because the panel may have been resized since the last draw.
  chat_scroll_ =
      std::clamp(chat_scroll_, 0, std::max(0, static_cast<int>(chat.size()) - layout.chat_rows));
  const int chat_first = static_cast<int>(chat.size()) - layout.chat_rows - chat_scroll_;
  for (int i = 0; i < layout.chat_rows; ++i, ++y) {
    const int index = chat_first + i;
    if (chat_scroll_ > 0 && i == layout.chat_rows - 1) {
      styled(y, r.x, MORE_BELOW, r.w, Style::NOTICE);
    } else if (index >= 0) {
      put(y, r.x, chat[static_cast<std::size_t>(index)], r.w);
    }
  }
  const std::string prompt = chatting_ ? "> " + input_ + "_" : PROMPT_IDLE;
  // Columns by which the prompt is too long; that many characters are skipped at its front, so the
  // end being typed stays visible. A prompt of 45 columns in 40 loses its first 5.
  const int over = columns_of(prompt) - r.w;
  std::size_t from = 0;
  for (int skipped = 0; skipped < over && from < prompt.size(); ++skipped) {
    ++from;
    while (from < prompt.size() && (static_cast<unsigned char>(prompt[from]) & 0xC0) == 0x80)
      ++from;
  }
  // Placed on the panel's bottom row directly, whatever number of log and chat rows came before
  // it.
  styled(r.y + r.h - 1, r.x, std::string_view(prompt).substr(from), r.w,
         chatting_ ? Style::BOLD : Style::PLAIN);
}

void Ui::draw_box(const std::vector<LogLine>& lines, int top, int left, int width) {
  const int height = static_cast<int>(lines.size()) + 2;
  for (int y = 0; y < height; ++y) mvhline(top + y, left, ' ', width);  // clears what is under it
  mvaddch(top, left, ACS_ULCORNER);
  mvhline(top, left + 1, ACS_HLINE, width - 2);
  mvaddch(top, left + width - 1, ACS_URCORNER);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    mvaddch(top + 1 + i, left, ACS_VLINE);
    // The width less 4 leaves room for the border and one blank on both sides.
    styled(top + 1 + i, left + 2, lines[static_cast<std::size_t>(i)].text, width - 4,
           lines[static_cast<std::size_t>(i)].style);
    mvaddch(top + 1 + i, left + width - 1, ACS_VLINE);
  }
  mvaddch(top + height - 1, left, ACS_LLCORNER);
  mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
  mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
}

void Ui::draw_overlay(const std::vector<LogLine>& lines) {
  int width = 0;
  for (const LogLine& line : lines) width = std::max(width, columns_of(line.text));
  // Adds the borders and blanks that draw_box() takes off again, and never goes wider than the
  // screen.
  width = std::min(width + 4, COLS);
  std::vector<LogLine> shown = lines;
  // An overlay too tall for the screen loses its last lines, so that the box keeps its bottom
  // border: 24 rows leave 22 lines.
  if (static_cast<int>(shown.size()) + 2 > LINES)
    shown.resize(static_cast<std::size_t>(std::max(0, LINES - 2)));
  const int top = std::max(0, (LINES - static_cast<int>(shown.size()) - 2) / 2);
  const int left = std::max(0, (COLS - width) / 2);
  draw_box(shown, top, left, width);
}

void Ui::draw_banner(const Layout& layout) {
  // The text is not cleared when its time is up; comparing the times hides it until another game
  // ends.
  if (banner_.empty() || now_ >= banner_until_) return;
  const int room = COLS - layout.own.w;
  const std::string text = "---- " + banner_ + " ----";
  const int width = std::min(room - 2, columns_of(text) + 4);
  const int left = layout.own.w + std::max(0, (room - width) / 2);
  // Centres the three-row box on the area above the panel: a panel starting at row 24 puts it at
  // rows 11 to 13. The minimum of 1 covers a panel that starts at the top.
  const int top = std::max(1, layout.panel.y / 2 - 1);
  draw_box({LogLine{text, Style::BOLD}}, top, left, width);
  // Recolours the text row between the borders, so it must run after draw_box() has written it.
  if (screen_.colours()) mvchgat(top + 1, left + 1, width - 2, A_BOLD, PAIR_BANNER, nullptr);
}

std::vector<LogLine> Ui::help_lines() const {
  std::vector<LogLine> lines{{"Keys (file: " + key_bindings_path() + ")", Style::BOLD}};
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
    const auto action = static_cast<Action>(i);
    std::string keys;
    for (const std::string& k : bindings_.keys_of(action)) keys += (keys.empty() ? "" : "/") + k;
    std::string entry = keys.empty() ? "-" : keys;
    // Descriptions start at column 11, or one blank after a longer key list: "Left" is padded to
    // 11, a list of 14 characters to 15.
    entry.resize(std::max<std::size_t>(entry.size() + 1, 11), ' ');
    entries.push_back(entry + std::string(action_help(action)));
  }
  std::string digits = SPECIAL_KEYS;
  digits.resize(11, ' ');
  entries.push_back(digits + SPECIAL_KEYS_HELP);
  constexpr std::size_t COLUMN = 37;
  for (std::size_t i = 0; i < entries.size(); i += 2) {
    std::string row = entries[i];
    // Entries go two to a row; with an odd number the last one stands alone.
    if (i + 1 < entries.size()) {
      row.resize(std::max(row.size() + 1, COLUMN), ' ');
      row += entries[i + 1];
    }
    lines.push_back({row, Style::PLAIN});
  }
  lines.push_back({LEGEND_TITLE, Style::BOLD});
  for (char letter : SPECIAL_LETTERS) lines.push_back({special_legend_line(letter), Style::PLAIN});
  lines.push_back({HELP_FOOTER, Style::PLAIN});
  return lines;
}

std::vector<LogLine> Ui::winlist_lines() const {
  std::vector<LogLine> rows{{"Winlist", Style::BOLD}};
  int rank = 0;
  // Ranks follow the order in which the session keeps the rows; nothing is sorted here.
  for (const WinlistRow& row : session_.winlist()) {
    rows.push_back({std::to_string(++rank) + ". " + std::to_string(row.score) + "  " +
                        (row.team ? "team " : "") + strip_attributes(row.name),
                    Style::PLAIN});
  }
  if (rank == 0) rows.push_back({"(empty)", Style::PLAIN});
  return rows;
}

void Ui::draw(std::int64_t now_ms) {
  now_ = now_ms;
  // The picture is built anew each time, so nothing stale can remain; curses then sends the
  // terminal only what changed at refresh().
  erase();
  const Layout layout = compute_layout(COLS, LINES);
  if (!layout.fits) {
    put(0, 0, TOO_SMALL, COLS);
    refresh();
    return;
  }
  draw_own(layout.own);
  // Slots are filled in player order without our own number: as player 3 we see 1 and 2 in the
  // first two slots and 4 in the third.
  std::size_t slot = 0;
  for (int n = 1; n <= MAX_PLAYERS && slot < layout.others.size(); ++n) {
    if (n == session_.own()) continue;
    draw_other(n, layout.others[slot++], layout);
  }
  draw_panel(layout);
  draw_banner(layout);
  // Drawn last so that a question or help page lies on top of the banner and the fields.
  switch (overlay_) {
    case Overlay::HELP: draw_overlay(help_lines()); break;
    case Overlay::WINLIST: draw_overlay(winlist_lines()); break;
    case Overlay::ASK_QUIT: draw_overlay({{ASK_QUIT, Style::BOLD}}); break;
    case Overlay::ASK_STOP: draw_overlay({{ASK_STOP, Style::BOLD}}); break;
    case Overlay::NONE: break;
  }
  refresh();
}

enum class Ending { QUIT, LOST, REFUSED, SIGNAL };

// The terminal as a front end of the run loop: keys from standard input, messages into
// the session, events into the log, a redraw after every pass.
class TerminalFront : public FrontEnd {
 public:
  TerminalFront(Session& session, Ui& ui) : session_(session), ui_(ui) {}

  const std::string& last_words() const { return last_words_; }

  int input_fd() const override { return STDIN_FILENO; }
  void input_ready(std::int64_t) override {
    // Every key that has come is handled now, before the next draw: moves keep pace with
    // the key repeat, and nothing is left queued once a key is let go.
    wint_t ch = 0;
    // Holds get_wch's result: KEY_CODE_YES for a function key, ERR once no key is waiting, which
    // ends the loop because Screen turned on nodelay. quit_ is tested first, so no key is read
    // after the player has quit.
    int kind;
    while (!quit_ && (kind = get_wch(&ch)) != ERR) quit_ = !ui_.key(ch, kind == KEY_CODE_YES);
  }
  void received(std::string_view line, std::int64_t now_ms) override {
    session_.receive(line, now_ms);
  }
  void closed(std::int64_t now_ms) override {
    session_.connection_closed(now_ms);
    closed_ = true;
    // Fetched at once, so the disconnect text reaches last_words_ without depending on another
    // pass.
    take_events();
  }
  std::string pass(std::int64_t now_ms) override {
    // The tick comes first so that what it causes is logged and drawn in this pass, and its
    // messages leave with the output returned below.
    session_.tick(now_ms);
    take_events();
    if (!closed_) ui_.draw(now_ms);
    return session_.take_output();
  }
  bool finished() const override {
    return quit_ || signal_seen != 0 || !session_.refusal().empty() || closed_;
  }
  std::int64_t wake_at(std::int64_t now_ms) const override { return now_ms + LOOP_WAIT_MS; }

 private:
  void take_events() {
    for (const Event& e : session_.take_events()) {
      // Kept apart from the log because the log disappears with the curses screen; run_terminal()
      // prints this text afterwards.
      if (e.kind == EventKind::DISCONNECTED) last_words_ = e.text;
      ui_.event(e);
    }
  }

  Session& session_;
  Ui& ui_;
  bool quit_ = false;
  bool closed_ = false;
  std::string last_words_;
};

}  // namespace

int run_terminal(const TerminalOptions& options) {
  std::vector<std::string> key_faults;
  // Faults are collected now and shown through ui.note() later, as there is no screen yet.
  KeyBindings bindings = load_key_bindings(key_faults);
  Connection connection;
  std::string error;
  // Connecting comes before curses, so a failure is printed on the ordinary terminal.
  if (!connection.open(options.host, options.port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return EXIT_LOST;
  }
  Session session(options.nick, options.team, fresh_seed());
  connection.send(session.login());

  // Our handlers before curses starts, so curses leaves them in place.
  struct sigaction action{};
  // The struct is zeroed, so SA_RESTART is not set and a blocking wait is interrupted by the
  // signal instead of resuming.
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Must precede Screen: curses takes its character set from the locale, and so does the
  // conversion of typed characters.
  std::setlocale(LC_ALL, "");

  Ending ending = Ending::QUIT;
  std::string last_words;
  {
    Screen screen;
    Ui ui(session, screen, std::move(bindings));
    for (const std::string& fault : key_faults) ui.note("*** keys: " + fault, Style::NOTICE);
    ui.draw(now_ms());
    TerminalFront front(session, ui);
    const LoopEnd end = run_loop(connection, front);
    last_words = front.last_words();
    // The order decides which cause is reported: a refused login may also end with a closed
    // connection, and testing for that first would hide the server's reason. If no test matches,
    // the player has quit.
    if (signal_seen != 0) {
      ending = Ending::SIGNAL;
    } else if (!session.refusal().empty()) {
      ending = Ending::REFUSED;
    } else if (end == LoopEnd::CLOSED) {
      ending = Ending::LOST;
    }
  }  // the screen is restored here, before anything is printed

  connection.close();
  switch (ending) {
    case Ending::QUIT:
      return EXIT_QUIT;
    case Ending::REFUSED:
      std::fprintf(stderr, "lineblox: the server refused the connection: %s\n",
                   terminal_text(session.refusal(), terminal_takes_utf8()).c_str());
      return EXIT_REFUSED;
    case Ending::LOST:
      std::fprintf(stderr, "lineblox: the connection to %s was lost%s%s\n", options.host.c_str(),
                   last_words.empty() ? "" : ": ",
                   terminal_text(last_words, terminal_takes_utf8()).c_str());
      return EXIT_LOST;
    case Ending::SIGNAL:
      // Follows the shell's convention of 128 plus the signal number: SIGINT, number 2, gives 130.
      return EXIT_SIGNAL_BASE + static_cast<int>(signal_seen);
  }
  return EXIT_QUIT;
}

}  // namespace client
