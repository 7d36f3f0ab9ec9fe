// Screen layout (at least 80 x 24): the own field with two columns per cell on the
// left; the five other fields at one column per cell and two rows per screen row
// (half blocks) in a grid to the right; the status lines, partyline and input line in
// the room left over, which grows with the terminal. Redrawn on every change and on
// resize; signals only set a flag, and the loop ends through the one exit path that
// restores the terminal.
#include "client/tui/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include "client/core/field.h"
#include "client/core/session.h"
#include "client/core/texts.h"
#include "client/net/connection.h"
#include "client/net/run_loop.h"
#include "client/net/system.h"

namespace client {

namespace {

constexpr int MIN_COLS = 80;
constexpr int MIN_LINES = 24;
constexpr int OWN_CELL_WIDTH = 2;
constexpr int OWN_BOX_WIDTH = FIELD_WIDTH * OWN_CELL_WIDTH + 2;
constexpr int SMALL_WIDTH = FIELD_WIDTH + 1;
constexpr int SMALL_FIELD_ROWS = FIELD_HEIGHT / 2;
constexpr int SMALL_HEIGHT = SMALL_FIELD_ROWS + 1;
constexpr int OTHER_FIELDS = MAX_PLAYERS - 1;
constexpr int MIN_PARTYLINE_ROWS = 6;
constexpr int LOOP_WAIT_MS = 20;
constexpr std::size_t LOG_KEPT = 200;
constexpr int EXIT_QUIT = 0;
constexpr int EXIT_LOST = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_SIGNAL_BASE = 128;
constexpr int KEY_TAB = '\t';
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_DEL = 127;
constexpr std::size_t INPUT_MAX = 500;

// Colour numbers of the cell values: empty, the five block colours, specials.
constexpr int COLOUR_COUNT = 7;
constexpr short CELL_COLOURS[COLOUR_COUNT] = {COLOR_BLACK, COLOR_CYAN,  COLOR_YELLOW, COLOR_BLUE,
                                              COLOR_GREEN, COLOR_RED,   COLOR_MAGENTA};
constexpr short PAIR_SPECIAL = COLOUR_COUNT * COLOUR_COUNT + 1;
constexpr short PAIR_TITLE = PAIR_SPECIAL + 1;

const char* const HELP_LINES[] = {
    "Keys in the game",
    "  Left/Right or h/l   move",
    "  Up or k             rotate",
    "  Down or j           drop one row",
    "  Space               drop",
    "  1-6                 use the first special on that player",
    "  d                   drop the first special",
    "  s / p               start or stop / pause (chanop)",
    "  w                   winlist",
    "  Tab                 chat (Tab or Esc back to the game)",
    "  F1                  this help",
    "  q                   quit",
    "In chat: /me does an action, other /lines are server commands",
};

volatile sig_atomic_t signal_seen = 0;

void on_signal(int number) { signal_seen = number; }

int colour_index(std::uint8_t cell) {
  if (cell == CELL_EMPTY) return 0;
  if (is_special(cell)) return COLOUR_COUNT - 1;
  return cell <= LAST_COLOUR ? cell : 0;
}

short pair_of(int fg, int bg) { return static_cast<short>(1 + fg * COLOUR_COUNT + bg); }

// Owns curses mode: the terminal is restored when it goes out of scope.
class Screen {
 public:
  Screen() {
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    colours_ = has_colors();
    if (colours_) {
      start_color();
      for (int fg = 0; fg < COLOUR_COUNT; ++fg) {
        for (int bg = 0; bg < COLOUR_COUNT; ++bg) {
          init_pair(pair_of(fg, bg), CELL_COLOURS[fg], CELL_COLOURS[bg]);
        }
      }
      init_pair(PAIR_SPECIAL, COLOR_BLACK, COLOR_WHITE);
      init_pair(PAIR_TITLE, COLOR_YELLOW, COLOR_BLACK);
    }
  }
  ~Screen() { endwin(); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool colours() const { return colours_; }

 private:
  bool colours_ = false;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

class Ui {
 public:
  Ui(Session& session, const Screen& screen) : session_(session), screen_(screen) {}

  // Handles one key; false when the player has asked to quit.
  bool key(wint_t ch, bool is_key_code);
  void draw();
  bool chatting() const { return chatting_; }
  void log(std::string line);

 private:
  void draw_own(int left, int top);
  void draw_small(int number, int left, int top);
  void draw_panel(const Rect& r);
  void draw_overlay(const char* const* lines, int count);
  void put(int y, int x, const std::string& text, int width);
  void put_cell(int y, int x, std::uint8_t cell, bool falling);

  Session& session_;
  const Screen& screen_;
  bool chatting_ = false;
  bool help_ = false;
  bool winlist_ = false;
  bool confirm_quit_ = false;
  std::string input_;
  std::deque<std::string> log_;
};

void Ui::log(std::string line) {
  log_.push_back(std::move(line));
  while (log_.size() > LOG_KEPT) log_.pop_front();
}

void Ui::put(int y, int x, const std::string& text, int width) {
  if (width <= 0) return;
  // Cut by bytes, then back off to a character boundary so no UTF-8 is split.
  std::string cut = text.substr(0, static_cast<std::size_t>(width));
  while (!cut.empty() && cut.size() < text.size() &&
         (static_cast<unsigned char>(text[cut.size()]) & 0xC0) == 0x80) {
    cut.pop_back();
  }
  mvaddnstr(y, x, cut.c_str(), static_cast<int>(cut.size()));
}

void Ui::put_cell(int y, int x, std::uint8_t cell, bool falling) {
  if (cell == CELL_EMPTY) {
    mvaddstr(y, x, " .");
    return;
  }
  if (is_special(cell)) {
    const char text[3] = {' ', special_letter(cell), '\0'};
    if (screen_.colours()) attron(COLOR_PAIR(PAIR_SPECIAL) | A_BOLD);
    mvaddstr(y, x, text);
    if (screen_.colours()) attroff(COLOR_PAIR(PAIR_SPECIAL) | A_BOLD);
    return;
  }
  if (screen_.colours()) {
    const attr_t attr = COLOR_PAIR(pair_of(0, colour_index(cell))) | (falling ? A_BOLD : 0);
    attron(attr);
    mvaddstr(y, x, "  ");
    attroff(attr);
  } else {
    mvaddstr(y, x, "[]");
  }
}

void Ui::draw_own(int left, int top) {
  const Engine* engine = session_.engine();
  Field field = engine ? engine->field() : session_.player(session_.own()).field;
  bool piece_cell[FIELD_WIDTH][FIELD_HEIGHT] = {};
  if (engine && engine->has_piece() && session_.playing()) {
    const Piece& piece = engine->piece();
    for (const Cell& c : piece_shape(piece.kind, piece.rotation)) {
      const int x = piece.x + c.x;
      const int y = piece.y + c.y;
      if (!Field::inside(x, y)) continue;
      field.set(x, y, static_cast<std::uint8_t>(piece_colour(piece.kind)));
      piece_cell[x][y] = true;
    }
  }
  mvaddch(top, left, ACS_ULCORNER);
  mvhline(top, left + 1, ACS_HLINE, OWN_BOX_WIDTH - 2);
  mvaddch(top, left + OWN_BOX_WIDTH - 1, ACS_URCORNER);
  const std::string title = " " + std::to_string(session_.own()) + " " + session_.nick() +
                            (session_.team().empty() ? "" : " [" + session_.team() + "]") + " ";
  put(top, left + 2, title, OWN_BOX_WIDTH - 4);
  for (int y = 0; y < FIELD_HEIGHT; ++y) {
    mvaddch(top + 1 + y, left, ACS_VLINE);
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      put_cell(top + 1 + y, left + 1 + x * OWN_CELL_WIDTH, field.at(x, y), piece_cell[x][y]);
    }
    mvaddch(top + 1 + y, left + OWN_BOX_WIDTH - 1, ACS_VLINE);
  }
  mvaddch(top + FIELD_HEIGHT + 1, left, ACS_LLCORNER);
  mvhline(top + FIELD_HEIGHT + 1, left + 1, ACS_HLINE, OWN_BOX_WIDTH - 2);
  mvaddch(top + FIELD_HEIGHT + 1, left + OWN_BOX_WIDTH - 1, ACS_LRCORNER);
}

void Ui::draw_small(int number, int left, int top) {
  const Player& p = session_.player(number);
  std::string head = std::to_string(number) + " " + (p.present ? p.nick : "-");
  if (p.present && !p.team.empty()) head += "/" + p.team;
  const std::string level = p.present && p.level > 0 ? " " + std::to_string(p.level) : "";
  if (head.size() + level.size() > static_cast<std::size_t>(FIELD_WIDTH)) {
    head.resize(FIELD_WIDTH - level.size());
  }
  head += std::string(FIELD_WIDTH - head.size() - level.size(), ' ') + level;
  const bool out = p.present && !p.playing && session_.game_state() != GameState::STOPPED;
  // Players who are out of the running game are dimmed.
  const attr_t style = out ? A_DIM : A_UNDERLINE;
  attron(style);
  put(top, left, head, FIELD_WIDTH);
  attroff(style);
  for (int row = 0; row < SMALL_FIELD_ROWS; ++row) {
    for (int x = 0; x < FIELD_WIDTH; ++x) {
      const int upper = colour_index(p.field.at(x, 2 * row));
      const int lower = colour_index(p.field.at(x, 2 * row + 1));
      move(top + 1 + row, left + x);
      if (upper == 0 && lower == 0) {
        addch(p.present ? '.' : ' ');
        continue;
      }
      if (screen_.colours()) {
        attron(COLOR_PAIR(pair_of(upper, lower)));
        addstr("\u2580");
        attroff(COLOR_PAIR(pair_of(upper, lower)));
      } else {
        addstr(upper != 0 && lower != 0 ? "\u2588" : upper != 0 ? "\u2580" : "\u2584");
      }
    }
  }
}

void Ui::draw_panel(const Rect& r) {
  int y = r.y;
  const Engine* engine = session_.engine();
  std::string status;
  if (engine) {
    status = "Lvl " + std::to_string(engine->level()) + "  Lines " + std::to_string(engine->lines()) +
             "  Next ";
  }
  const char* state = session_.game_state() == GameState::RUNNING  ? "playing"
                      : session_.game_state() == GameState::PAUSED ? "PAUSED"
                                                                   : "no game";
  put(y, r.x, status, r.w);
  if (engine) {
    // The next piece in one row of half blocks.
    const int nx = r.x + static_cast<int>(status.size());
    const PieceKind kind = engine->next_piece();
    const int colour = piece_colour(kind);
    for (int x = 0; x < PIECE_SIZE && nx + x < r.x + r.w; ++x) {
      bool upper = false;
      bool lower = false;
      for (const Cell& c : piece_shape(kind, 0)) {
        upper = upper || (c.x == x && c.y == 0);
        lower = lower || (c.x == x && c.y == 1);
      }
      move(y, nx + x);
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
  const int state_x = r.x + r.w - static_cast<int>(std::string(state).size());
  if (state_x > r.x + static_cast<int>(status.size()) + PIECE_SIZE) put(y, state_x, state, r.w);
  ++y;
  std::string specials = "Specials: ";
  if (engine) {
    for (char letter : engine->inventory()) specials += letter;
  }
  put(y++, r.x, specials, r.w);
  std::string keys = chatting_ ? "Chat: Enter sends, Tab/Esc game" : "F1 help  Tab chat  w winlist  q quit";
  if (session_.is_chanop() && !chatting_) keys = "s start/stop  p pause  " + keys;
  attron(A_DIM);
  put(y++, r.x, keys, r.w);
  attroff(A_DIM);
  // Game messages share the log with the partyline, the newest at the bottom.
  const int rows = r.y + r.h - 1 - y;
  const auto& game = log_;
  const auto& chat = session_.partyline();
  const int game_rows = rows >= MIN_PARTYLINE_ROWS ? 1 : 0;
  if (game_rows > 0) {
    attron(A_BOLD);
    put(y++, r.x, game.empty() ? "" : game.back(), r.w);
    attroff(A_BOLD);
  }
  const int chat_rows = rows - game_rows;
  const int first = static_cast<int>(chat.size()) - chat_rows;
  for (int i = 0; i < chat_rows; ++i) {
    const int index = first + i;
    if (index >= 0) put(y, r.x, chat[static_cast<std::size_t>(index)], r.w);
    ++y;
  }
  const std::string prompt = chatting_ ? "> " + input_ + "_" : "> (Tab to chat)";
  const int from = static_cast<int>(prompt.size()) > r.w ? static_cast<int>(prompt.size()) - r.w : 0;
  if (chatting_) attron(A_BOLD);
  put(r.y + r.h - 1, r.x, prompt.substr(static_cast<std::size_t>(from)), r.w);
  attroff(A_BOLD);
}

void Ui::draw_overlay(const char* const* lines, int count) {
  int width = 0;
  for (int i = 0; i < count; ++i) {
    const int w = static_cast<int>(std::string(lines[i]).size());
    width = w > width ? w : width;
  }
  width += 4;
  const int top = (LINES - count - 2) / 2 > 0 ? (LINES - count - 2) / 2 : 0;
  const int left = (COLS - width) / 2 > 0 ? (COLS - width) / 2 : 0;
  for (int i = -1; i <= count; ++i) {
    move(top + 1 + i, left);
    for (int x = 0; x < width; ++x) addch(' ');
  }
  for (int i = 0; i < count; ++i) put(top + 1 + i, left + 2, lines[i], COLS - left - 2);
}

void Ui::draw() {
  erase();
  if (COLS < MIN_COLS || LINES < MIN_LINES) {
    put(0, 0, "The terminal needs at least 80 x 24 (q quits)", COLS);
    refresh();
    return;
  }
  draw_own(0, 0);
  const int right = OWN_BOX_WIDTH;
  const int room = COLS - right;
  int per_row = room / SMALL_WIDTH;
  per_row = per_row > OTHER_FIELDS ? OTHER_FIELDS : per_row;
  const int grid_rows = (OTHER_FIELDS + per_row - 1) / per_row;
  int slot = 0;
  for (int n = 1; n <= MAX_PLAYERS; ++n) {
    if (n == session_.own()) continue;
    if (slot >= OTHER_FIELDS) break;
    draw_small(n, right + (slot % per_row) * SMALL_WIDTH, (slot / per_row) * SMALL_HEIGHT);
    ++slot;
  }
  Rect panel;
  if (grid_rows * SMALL_HEIGHT + MIN_PARTYLINE_ROWS <= LINES) {
    panel = Rect{right, grid_rows * SMALL_HEIGHT, room, LINES - grid_rows * SMALL_HEIGHT};
  } else {
    const int last_row_fields = OTHER_FIELDS - (grid_rows - 1) * per_row;
    const int top = (grid_rows - 1) * SMALL_HEIGHT;
    panel = Rect{right + last_row_fields * SMALL_WIDTH, top, room - last_row_fields * SMALL_WIDTH,
                 LINES - top};
  }
  draw_panel(panel);
  if (help_) draw_overlay(HELP_LINES, static_cast<int>(sizeof HELP_LINES / sizeof HELP_LINES[0]));
  if (winlist_) {
    std::vector<std::string> rows{"Winlist"};
    int rank = 0;
    for (const WinlistRow& row : session_.winlist()) {
      rows.push_back(std::to_string(++rank) + ". " + std::to_string(row.score) + "  " +
                     (row.team ? "team " : "") + strip_attributes(row.name));
    }
    if (rank == 0) rows.push_back("(empty)");
    std::vector<const char*> pointers;
    for (const std::string& row : rows) pointers.push_back(row.c_str());
    draw_overlay(pointers.data(), static_cast<int>(pointers.size()));
  }
  if (confirm_quit_) {
    const char* const ask[] = {"A game is on. Quit? (y/n)"};
    draw_overlay(ask, 1);
  }
  refresh();
}

bool Ui::key(wint_t ch, bool is_key_code) {
  if (confirm_quit_) {
    confirm_quit_ = false;
    return !(ch == 'y' || ch == 'Y');
  }
  if (is_key_code && ch == KEY_F(1)) {
    help_ = !help_;
    return true;
  }
  if (is_key_code && ch == KEY_RESIZE) return true;
  if (!is_key_code && ch == KEY_TAB) {
    chatting_ = !chatting_;
    return true;
  }
  if (chatting_) {
    if (!is_key_code && ch == KEY_ESCAPE) {
      chatting_ = false;
    } else if (!is_key_code && (ch == '\n' || ch == '\r')) {
      session_.say(input_);
      input_.clear();
    } else if ((is_key_code && ch == KEY_BACKSPACE) || (!is_key_code && (ch == KEY_DEL || ch == '\b'))) {
      while (!input_.empty() && (static_cast<unsigned char>(input_.back()) & 0xC0) == 0x80) {
        input_.pop_back();
      }
      if (!input_.empty()) input_.pop_back();
    } else if (!is_key_code && ch >= ' ' && input_.size() < INPUT_MAX) {
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state);
      if (n != static_cast<std::size_t>(-1)) input_.append(bytes, n);
    }
    return true;
  }
  // Any other key in the game closes the help and the winlist.
  help_ = false;
  if (is_key_code || ch != 'w') winlist_ = false;
  if (is_key_code) {
    switch (ch) {
      case KEY_LEFT: session_.move(-1); break;
      case KEY_RIGHT: session_.move(1); break;
      case KEY_UP: session_.rotate(1); break;
      case KEY_DOWN: session_.soft_drop(); break;
      default: break;
    }
    return true;
  }
  switch (ch) {
    case 'h': session_.move(-1); break;
    case 'l': session_.move(1); break;
    case 'k': session_.rotate(1); break;
    case 'j': session_.soft_drop(); break;
    case ' ': session_.hard_drop(); break;
    case 'd': session_.discard_special(); break;
    case 's':
      if (session_.game_state() == GameState::STOPPED) {
        session_.ask_start();
      } else {
        session_.ask_stop();
      }
      break;
    case 'p': session_.toggle_pause(); break;
    case 'w': winlist_ = !winlist_; break;
    case 'q':
      if (!session_.playing()) return false;
      confirm_quit_ = true;
      break;
    default:
      if (ch >= '1' && ch <= '0' + MAX_PLAYERS) session_.use_special(static_cast<int>(ch - '0'));
      break;
  }
  return true;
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
    wint_t ch = 0;
    int kind;
    while (!quit_ && (kind = get_wch(&ch)) != ERR) quit_ = !ui_.key(ch, kind == KEY_CODE_YES);
  }
  void received(std::string_view line, std::int64_t now_ms) override { session_.receive(line, now_ms); }
  void closed(std::int64_t now_ms) override {
    session_.connection_closed(now_ms);
    closed_ = true;
  }
  std::string pass(std::int64_t now_ms) override {
    session_.tick(now_ms);
    for (const Event& e : session_.take_events()) {
      if (e.kind == EventKind::DISCONNECTED) last_words_ = e.text;
      ui_.log(event_text(e));
    }
    if (!closed_) ui_.draw();
    return session_.take_output();
  }
  bool finished() const override {
    return quit_ || signal_seen != 0 || !session_.refusal().empty() || closed_;
  }
  std::int64_t wake_at(std::int64_t now_ms) const override { return now_ms + LOOP_WAIT_MS; }

 private:
  Session& session_;
  Ui& ui_;
  bool quit_ = false;
  bool closed_ = false;
  std::string last_words_;
};

}  // namespace

int run_terminal(const TerminalOptions& options) {
  Connection connection;
  std::string error;
  if (!connection.open(options.host, options.port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return EXIT_LOST;
  }
  Session session(options.nick, options.team, fresh_seed());
  connection.send(session.login());

  // Our handlers before curses starts, so curses leaves them in place.
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  std::setlocale(LC_ALL, "");

  Ending ending = Ending::QUIT;
  std::string last_words;
  {
    Screen screen;
    Ui ui(session, screen);
    ui.draw();
    TerminalFront front(session, ui);
    const LoopEnd end = run_loop(connection, front);
    last_words = front.last_words();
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
                   session.refusal().c_str());
      return EXIT_REFUSED;
    case Ending::LOST:
      std::fprintf(stderr, "lineblox: the connection to %s was lost%s%s\n", options.host.c_str(),
                   last_words.empty() ? "" : ": ", last_words.c_str());
      return EXIT_LOST;
    case Ending::SIGNAL:
      return EXIT_SIGNAL_BASE + static_cast<int>(signal_seen);
  }
  return EXIT_QUIT;
}

}  // namespace client
