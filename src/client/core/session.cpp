// The session's reactions to each message and action. Field changes of the own game
// go out as "f" with the shorter wire form after every lock and every special that
// changes the field; the classic rule's lines go out as "sb 0 csN own".
#include "client/core/session.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "client/core/texts.h"

namespace client {

namespace {

// The trailing space is part of the match, so a bare "/me" is no action and goes to the server
// like any other command.
constexpr std::string_view ME_COMMAND = "/me ";
constexpr std::string_view TEAM_COMMAND = "/team";
constexpr char COMMAND_MARK = '/';
constexpr char SUDDEN_DEATH_SPECIAL = 'a';
// Stands in for a number outside the channel's range: absent, without a team and not playing, so
// the checks on present and playing reject it.
const Player NO_PLAYER{};

// Lines sent to opponents for lines cleared at once under the classic rule.
int classic_lines(int cleared) {
  switch (cleared) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

}  // namespace

// The team is cut to the same length that change_team() and the TEAM message use, so that the two
// sides of a team comparison are shortened alike.
Session::Session(std::string nick, std::string team, std::uint64_t seed)
    : nick_(std::move(nick)), team_(std::move(team)), rng_(seed) {
  if (team_.size() > static_cast<std::size_t>(TEAM_MAX)) team_.resize(TEAM_MAX);
}

// own_ stays 0, a number valid_player() rejects, and start_game() returns before it builds an
// engine. So playing() stays false, and no field, level or loss is sent.
Session Session::watcher() {
  Session s("", "", 0);
  s.watcher_ = true;
  s.in_channel_ = true;  // the channel's view arrives without a "playernum"
  s.entering_ = true;    // and its members are announced first
  return s;
}

std::string Session::login() { return login_message(nick_, rng_); }

const Player& Session::player(int number) const {
  return valid_player(number) ? players_[static_cast<std::size_t>(number)] : NO_PLAYER;
}

// While the players of a channel just entered are still being announced, the operator
// changes with each of them; it is reported once they are all there.
void Session::check_operator() {
  int lowest = 0;
  // The first present number ends the loop. With players 2 and 5 present the operator is 2.
  // Outside a channel the loop does not run and the result is 0.
  for (int n = 1; n <= MAX_PLAYERS && lowest == 0 && in_channel_; ++n) {
    if (player(n).present) lowest = n;
  }
  if (lowest == operator_) return;
  // Stored even while the event is held back, so that handle() can report the operator once the
  // announcements end.
  operator_ = lowest;
  if (lowest != 0 && !entering_ && !moving_)
    report(EventKind::OPERATOR_CHANGED, lowest).count = lowest == own_ ? 1 : 0;
}

PlayStatus Session::status() const {
  // Must come before the STOPPED test: a won game is also a stopped one and would otherwise show
  // as NO_GAME.
  if (won()) return PlayStatus::WINNER;
  if (game_state_ == GameState::STOPPED) return PlayStatus::NO_GAME;
  if (game_state_ == GameState::PAUSED) return PlayStatus::PAUSED;
  if (playing()) return PlayStatus::PLAYING;
  return engine_ && engine_->lost() ? PlayStatus::OUT : PlayStatus::WATCHING;
}

bool Session::won() const {
  // winner_ is set by "playerwon" and zeroed when a game starts, ends or is joined midway, so the
  // answer holds from the winner's announcement until the next game.
  if (winner_ == 0 || game_state_ != GameState::STOPPED) return false;
  return winner_ == own_ || same_team(player(winner_).team, team_);
}

int Session::player_count() const {
  int count = 0;
  for (int n = 1; n <= MAX_PLAYERS; ++n) count += player(n).present ? 1 : 0;
  return count;
}

std::string Session::name_of(int number) const {
  if (number == SERVER_NUMBER) return "Server";
  const Player& p = player(number);
  return p.present ? p.nick : "#" + std::to_string(number);
}

bool Session::opponent(int number) const {
  return number != own_ && !same_team(player(number).team, team_);
}

void Session::note(std::string text) {
  partyline_.push_back(std::move(text));
  // Counts on when old lines are dropped, so a reader can still tell how many are new once the
  // deque is full.
  ++partyline_total_;
  while (partyline_.size() > PARTYLINE_KEPT) partyline_.pop_front();
}

Event& Session::report(EventKind kind, int player) {
  // The returned reference is good only until the next report(), which may move the vector's
  // storage. Callers fill in their fields before anything else can report.
  Event& e = events_.emplace_back();
  e.kind = kind;
  e.at_ms = now_;
  e.player = player;
  // The name is copied now, so the event stays readable after the player has left or the number
  // has passed to another.
  if (player != 0) e.name = name_of(player);
  return e;
}

std::vector<Event> Session::take_events() {
  std::vector<Event> out;
  out.swap(events_);
  return out;
}

void Session::receive(std::string_view line, std::int64_t now_ms) {
  now_ = now_ms;
  const auto message = parse_message(line);
  if (!message) return;
  // Only a server text handled next sets the words again, so they survive just as long as that
  // text is the latest message. A line that does not parse leaves them alone.
  last_words_.clear();
  handle(*message);
}

void Session::connection_closed(std::int64_t now_ms) {
  if (closed_) return;
  closed_ = true;
  now_ = now_ms;
  // A refusal takes precedence, then a recent server text, then the general words for a kick. With
  // LAST_WORDS_MS at 2000, a text from 10000 still counts at 12000 but not at 12001.
  std::string words = refusal_;
  if (words.empty() && now_ms - last_words_at_ <= LAST_WORDS_MS) words = last_words_;
  if (words.empty() && kicked_) words = KICKED_WORDS;
  report(EventKind::DISCONNECTED).text = std::move(words);
}

void Session::handle(const Message& m) {
  // A winner is expected directly after "endgame"; any other message means none is coming, and the
  // summary may be handed out without one.
  if (summary_open_ && m.kind != MessageKind::PLAYERWON) summary_open_ = false;
  // The first message that is neither a join nor a team statement shows that the channel's members
  // are complete. The operator held back by check_operator() is reported here, with own_ already
  // known.
  if (entering_ && m.kind != MessageKind::PLAYERJOIN && m.kind != MessageKind::TEAM) {
    entering_ = false;
    if (operator_ != 0)
      report(EventKind::OPERATOR_CHANGED, operator_).count = operator_ == own_ ? 1 : 0;
  }
  const bool numbered = m.kind == MessageKind::PLAYERJOIN || m.kind == MessageKind::PLAYERLEAVE ||
                        m.kind == MessageKind::TEAM || m.kind == MessageKind::PLINEACT ||
                        m.kind == MessageKind::FIELD || m.kind == MessageKind::LEVEL ||
                        m.kind == MessageKind::PLAYERLOST || m.kind == MessageKind::PLAYERWON;
  // From here on p is not null for the numbered kinds, which is why their cases use it unchecked.
  // The other kinds may carry a number without a player, such as the server's.
  if (numbered && !valid_player(m.number)) return;
  Player* p = valid_player(m.number) ? &players_[static_cast<std::size_t>(m.number)] : nullptr;
  switch (m.kind) {
    case MessageKind::PLAYERNUM: {
      if (!valid_player(m.number) || watcher_) return;
      const bool first = !in_channel_;
      // A new number without a leave before it would keep us listed twice. The nick is compared so
      // that another player who has taken the old number meanwhile is not wiped out.
      if (!first && valid_player(own_) && player(own_).nick == nick_) {
        players_[static_cast<std::size_t>(own_)] = Player{};
      }
      own_ = m.number;
      Player& self = players_[static_cast<std::size_t>(own_)];
      self = Player{};
      self.present = true;
      self.nick = nick_;
      self.team = team_;
      // in_channel_ is not set back later, so this team statement goes out once per session.
      if (first) {
        in_channel_ = true;
        output_ += team_message(own_, team_);
      }
      if (moving_) {
        // The new channel's players came first: its operator is known now.
        moving_ = false;
        // The operator was followed silently during the move. Zeroing it makes check_operator()
        // see a change and report the new channel's operator, even if the number is the same as
        // before.
        operator_ = 0;
      } else {
        // On a first entry the others are announced after our number, so the operator found now
        // may be only provisional.
        entering_ = true;
      }
      check_operator();
      break;
    }
    case MessageKind::PLAYERJOIN:
      *p = Player{};
      p->present = true;
      p->nick = m.text;
      report(EventKind::JOINED, m.number);
      check_operator();
      break;
    case MessageKind::PLAYERLEAVE:
      // Our own leave starts a move. Set before the next line, it keeps the old channel's
      // departures from being reported until the new number arrives.
      if (m.number == own_ && in_channel_) moving_ = true;
      // Reported before the slot is wiped, because report() reads the nick from it.
      if (p->present && m.number != own_ && !moving_) report(EventKind::LEFT, m.number);
      *p = Player{};
      // The leaver no longer counts in the average level, which can change the own game's speed.
      update_speed();
      check_operator();
      break;
    case MessageKind::TEAM: {
      const std::string team = m.text.substr(0, TEAM_MAX);
      const bool changed = team != p->team;
      p->team = team;
      // A first statement of no team is silent, while a named team is reported even when repeated.
      // Our own change is reported by change_team().
      if (m.number != own_ && p->present && (changed || !team.empty())) {
        report(EventKind::TEAM_CHANGED, m.number).text = team;
      }
      break;
    }
    case MessageKind::PLINE:
      if (m.number == SERVER_NUMBER) {
        note(strip_attributes(m.text));
        last_words_ = partyline_.back();
        last_words_at_ = now_;
      } else {
        note(chat_line(name_of(m.number), strip_attributes(m.text)));
      }
      break;
    case MessageKind::PLINEACT:
      note(action_line(name_of(m.number), strip_attributes(m.text)));
      break;
    case MessageKind::GMSG:
      note(strip_attributes(m.text));
      break;
    case MessageKind::FIELD:
      // The own slot is written by after_engine() from the engine, so an echo from the server must
      // not overwrite it.
      if (m.number != own_) apply_field_text(p->field, m.text);
      break;
    case MessageKind::LEVEL:
      p->level = m.value;
      update_speed();
      break;
    case MessageKind::SPECIAL:
      handle_special(m);
      break;
    case MessageKind::NEWGAME:
      start_game(m.settings);
      break;
    case MessageKind::ENDGAME: {
      if (game_state_ != GameState::STOPPED || engine_) {
        GameSummary summary;
        summary.played = engine_ != nullptr;
        summary.lines = engine_ ? engine_->lines() : 0;
        summary.specials_used = specials_used_;
        finished_.push_back(summary);
        // Holds this newest summary back in take_finished() until the winner is known or the wait
        // is over.
        summary_open_ = true;
        ended_at_ = now_;
      }
      // The engine is kept, so the final field can still be shown; playing() turns false through
      // the state alone.
      game_state_ = GameState::STOPPED;
      winner_ = 0;
      for (Player& each : players_) each.playing = false;
      report(EventKind::GAME_ENDED);
      break;
    }
    case MessageKind::PAUSE:
      if (game_state_ == GameState::STOPPED) break;
      game_state_ = m.value != 0 ? GameState::PAUSED : GameState::RUNNING;
      report(m.value != 0 ? EventKind::PAUSED : EventKind::RESUMED);
      break;
    case MessageKind::PLAYERLOST:
      p->playing = false;
      p->out = true;
      if (p->present && m.number != own_) report(EventKind::PLAYER_OUT, m.number);
      update_speed();
      break;
    case MessageKind::PLAYERWON: {
      winner_ = m.number;
      // Empty when the summary was already taken; the winner then shows only in winner_ and in the
      // event.
      if (!finished_.empty()) {
        finished_.back().winner = m.number;
        finished_.back().winner_nick = p->nick;
        finished_.back().winner_team = p->team;
      }
      summary_open_ = false;
      Event& e = report(EventKind::GAME_WON, m.number);
      e.text = p->team;
      // won() relies on winner_ having been set above, and is also true for a teammate's win.
      e.count = won() ? 1 : 0;
      break;
    }
    case MessageKind::WINLIST:
      winlist_ = m.winlist;
      break;
    case MessageKind::INGAME:
      // A game we are not part of (after entering a channel): an own game left over
      // from before must not go on sending fields into it.
      engine_.reset();
      game_state_ = GameState::RUNNING;
      winner_ = 0;
      for (int n = 1; n <= MAX_PLAYERS; ++n) {
        Player& each = players_[static_cast<std::size_t>(n)];
        // Players already announced as lost stay out; the rest of those present count as playing.
        each.playing = each.present && n != own_ && !each.out;
      }
      report(EventKind::GAME_WATCHED);
      break;
    case MessageKind::NOCONNECTING:
      refusal_ = m.text;
      report(EventKind::REFUSED).text = m.text;
      break;
    case MessageKind::KICK:
      if (m.number == own_ && !watcher_) kicked_ = true;
      report(EventKind::KICKED, m.number);
      break;
  }
}

void Session::handle_special(const Message& m) {
  const std::string& word = m.text;
  const bool from_server = m.sender == SERVER_NUMBER;
  if (m.number == 0 && word.size() > CLASSIC_WORD.size() &&
      word.compare(0, CLASSIC_WORD.size(), CLASSIC_WORD) == 0) {
    // As many lines as the word says, read as the C library reads a number (an
    // overlong count is the largest there is).
    const long count = std::strtol(word.c_str() + CLASSIC_WORD.size(), nullptr, 10);
    // A word without a readable number gives 0 and is dropped here, as is a negative count, before
    // anything is reported.
    if (count <= 0) return;
    const int lines = static_cast<int>(std::min<long>(count, INT_MAX));
    Event& e = report(EventKind::LINES_ADDED);
    e.from = m.sender;
    e.from_name = name_of(m.sender);
    e.count = lines;
    // The event is reported in any case, but the lines reach the own field only from an opponent:
    // not from ourselves, a teammate or the server.
    if (playing() && opponent(m.sender) && !from_server) {
      engine_->receive_lines(lines);
      after_engine();
    }
    return;
  }
  if (word.size() != 1 || special_cell(word[0]) == 0) return;
  const char letter = word[0];
  // Only the server's line to everybody is sudden death. The same letter from a player falls
  // through and is reported as an ordinary special.
  if (m.number == 0 && from_server && letter == SUDDEN_DEATH_SPECIAL) {
    report(EventKind::SUDDEN_DEATH);
    if (playing()) {
      engine_->receive_lines(1);
      after_engine();
    }
    return;
  }
  Event& e = report(EventKind::SPECIAL, m.number);
  e.special = letter;
  e.from = m.sender;
  e.from_name = name_of(m.sender);
  if (m.number == own_ && playing()) {
    // The sender's field as last known here is what a field switch copies.
    engine_->receive_special(letter, player(m.sender).field);
    after_engine();
  }
}

void Session::start_game(const GameSettings& settings) {
  game_state_ = GameState::RUNNING;
  specials_used_ = 0;
  for (Player& each : players_) {
    if (!each.present) continue;
    each.field.clear();
    each.level = settings.starting_level;
    each.playing = true;
    each.out = false;
  }
  winner_ = 0;
  if (watcher_) {
    report(EventKind::GAME_STARTED);
    return;
  }
  engine_ = std::make_unique<Engine>(settings, rng_.next());
  // The fields were just cleared, so the first update is measured against an empty one.
  sent_field_.clear();
  // Makes the first tick count as zero time; otherwise the pause between two games would be played
  // out at once.
  last_tick_ = -1;
  // Reported before the engine starts, so that it precedes whatever events the first piece causes.
  report(EventKind::GAME_STARTED);
  engine_->start();
  after_engine();
}

void Session::update_speed() {
  if (!engine_ || !engine_->settings().average_levels) return;
  int sum = 0;
  int count = 0;
  for (int n = 1; n <= MAX_PLAYERS; ++n) {
    const Player& each = player(n);
    if (!each.present || !each.playing) continue;
    // The own level comes from the engine, which may be ahead of the slot in players_. The
    // division rounds down: levels 3, 4 and 6 give 13 / 3 = 4.
    sum += n == own_ ? engine_->level() : each.level;
    ++count;
  }
  engine_->set_speed_level(count > 0 ? sum / count : engine_->level());
}

void Session::after_engine() {
  if (!engine_) return;
  // Each clear is valued separately: two clears of two lines send 1 and 1, not the 4 of a fourfold
  // clear. The list is drained even when nothing is sent.
  for (int cleared : engine_->take_clears()) {
    const int lines = classic_lines(cleared);
    if (engine_->settings().classic_rules && lines > 0 && game_state_ == GameState::RUNNING) {
      output_ += special_message(0, std::string(CLASSIC_WORD) + std::to_string(lines), own_);
    }
  }
  // Events are gathered into flags first, so several level changes at once send a single message
  // with the final level, and the loss goes out after the last field.
  bool lost = false;
  bool level = false;
  for (EngineEvent event : engine_->take_events()) {
    if (event == EngineEvent::LOST) lost = true;
    if (event == EngineEvent::LEVEL_CHANGED) level = true;
  }
  const std::string update = update_text(sent_field_, engine_->field());
  if (!update.empty()) {
    output_ += field_message(own_, update);
    // Must follow each sent update: the next one is a difference from this field, and the other
    // clients build on what they were sent.
    sent_field_ = engine_->field();
    if (valid_player(own_)) players_[static_cast<std::size_t>(own_)].field = sent_field_;
  }
  if (level && valid_player(own_)) {
    players_[static_cast<std::size_t>(own_)].level = engine_->level();
    output_ += level_message(own_, engine_->level());
    update_speed();
  }
  if (lost) {
    if (valid_player(own_)) players_[static_cast<std::size_t>(own_)].playing = false;
    output_ += playerlost_message(own_);
    report(EventKind::PLAYER_OUT, own_).count = 1;
  }
}

void Session::tick(std::int64_t now_ms) {
  now_ = now_ms;
  const std::int64_t elapsed = last_tick_ < 0 ? 0 : now_ms - last_tick_;
  // Moves on even while paused, so a pause is not made up for later: with ticks at 1000, 5000 and
  // a resumed one at 5050, the game advances by 50.
  last_tick_ = now_ms;
  if (game_state_ != GameState::RUNNING || !playing()) return;
  engine_->advance(static_cast<int>(elapsed));
  after_engine();
}

void Session::move(int dx) {
  // Neither this nor rotate() calls after_engine(); anything the engine has to tell is collected
  // by the next tick, drop or special.
  if (game_state_ == GameState::RUNNING && playing()) engine_->move(dx);
}
void Session::rotate(int direction) {
  if (game_state_ == GameState::RUNNING && playing()) engine_->rotate(direction);
}
void Session::soft_drop() {
  if (game_state_ != GameState::RUNNING || !playing()) return;
  engine_->soft_drop();
  after_engine();
}
void Session::hard_drop() {
  if (game_state_ != GameState::RUNNING || !playing()) return;
  engine_->hard_drop();
  after_engine();
}

bool Session::use_special(int target) {
  if (game_state_ != GameState::RUNNING || !playing() || engine_->inventory().empty()) return false;
  const Player& aim = player(target);
  if (!aim.present || !aim.playing) return false;
  // Taken only after the target has passed, so a refused use costs no special.
  const char letter = engine_->use_special();
  ++specials_used_;
  output_ += special_message(target, std::string(1, letter), own_);
  Event& e = report(EventKind::SPECIAL, target);
  e.special = letter;
  e.from = own_;
  e.from_name = nick_;
  if (target == own_) {
    engine_->receive_special(letter, engine_->field());
  } else if (letter == 's') {
    // A copy, because aim refers to the very slot the next line overwrites; a reference would hand
    // our own field back to us.
    const Field theirs = aim.field;
    players_[static_cast<std::size_t>(target)].field = engine_->field();
    engine_->replace_field(theirs);
  }
  after_engine();
  return true;
}

void Session::discard_special() {
  // The letter is dropped: nothing is sent and specials_used_ does not count it.
  if (game_state_ == GameState::RUNNING && playing()) engine_->use_special();
}

void Session::say(std::string_view text) {
  if (!in_channel_ || watcher_ || text.empty()) return;
  if (text.substr(0, ME_COMMAND.size()) == ME_COMMAND) {
    const std::string_view action = text.substr(ME_COMMAND.size());
    if (action.empty()) return;
    output_ += plineact_message(own_, action);
    note(action_line(nick_, action));
    return;
  }
  if (text.substr(0, TEAM_COMMAND.size()) == TEAM_COMMAND &&
      (text.size() == TEAM_COMMAND.size() || text[TEAM_COMMAND.size()] == ' ')) {
    // A bare "/team" leaves an empty name, which takes us out of our team. "/teams" does not get
    // here and goes to the server.
    std::string_view team = text.substr(TEAM_COMMAND.size());
    while (!team.empty() && team.front() == ' ') team.remove_prefix(1);
    change_team(team);
    return;
  }
  output_ += pline_message(own_, text);
  // Chat is shown at once from here; a command is sent but not noted.
  if (text.front() != COMMAND_MARK) note(chat_line(nick_, text));
}

bool Session::change_team(std::string_view team) {
  if (!in_channel_ || watcher_) return false;
  if (game_state_ != GameState::STOPPED) {
    report(EventKind::TEAM_REFUSED);
    return false;
  }
  team_ = std::string(team.substr(0, TEAM_MAX));
  players_[static_cast<std::size_t>(own_)].team = team_;
  output_ += team_message(own_, team_);
  report(EventKind::TEAM_CHANGED, own_).text = team_;
  return true;
}

bool Session::ask_start() {
  if (!in_channel_ || watcher_ || game_state_ != GameState::STOPPED) return false;
  if (!is_chanop()) {
    // The event carries the operator's number, so the front end can say whom to ask.
    report(EventKind::NOT_OPERATOR, operator_).text = NEEDS_START;
    return false;
  }
  // Only a request: game_state_ changes when the server's own message comes back, as with stopping
  // and pausing.
  output_ += startgame_message(true, own_);
  return true;
}

bool Session::ask_stop() {
  if (!in_channel_ || watcher_ || game_state_ == GameState::STOPPED) return false;
  if (!is_chanop()) {
    report(EventKind::NOT_OPERATOR, operator_).text = NEEDS_STOP;
    return false;
  }
  output_ += startgame_message(false, own_);
  return true;
}

bool Session::toggle_pause() {
  if (!in_channel_ || watcher_ || game_state_ == GameState::STOPPED) return false;
  if (!is_chanop()) {
    report(EventKind::NOT_OPERATOR, operator_).text = NEEDS_PAUSE;
    return false;
  }
  output_ += pause_message(game_state_ == GameState::RUNNING, own_);
  return true;
}

std::string Session::take_output() {
  std::string out;
  out.swap(output_);
  return out;
}

std::vector<GameSummary> Session::take_finished(std::int64_t now_ms) {
  if (summary_open_ && now_ms - ended_at_ >= SUMMARY_WAIT_MS) summary_open_ = false;
  std::vector<GameSummary> done;
  if (summary_open_) {
    // An open summary is the last element, so the list is not empty here: "endgame" opens it right
    // after adding one, and this branch leaves it in place.
    done.assign(finished_.begin(), finished_.end() - 1);
    finished_.erase(finished_.begin(), finished_.end() - 1);
  } else {
    done.swap(finished_);
  }
  return done;
}

}  // namespace client
