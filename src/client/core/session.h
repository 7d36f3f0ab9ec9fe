// One player's session in a channel, shared by every front end (terminal, bot, page):
// it takes the server's messages and the player's actions, keeps what the channel knows
// (players, teams, fields, levels, partyline, winlist, game state, operator), runs the
// own game, reports what happened as events and gathers the messages to send. No
// sockets and no clock: the caller hands in messages (without their 0xFF) and the time
// in milliseconds, and takes the output and the events.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/engine.h"
#include "client/core/events.h"
#include "client/core/field.h"
#include "client/core/protocol.h"
#include "client/core/random.h"

namespace client {

enum class GameState { STOPPED, RUNNING, PAUSED };

// The own part in the channel's game, as a status line shows it.
enum class PlayStatus { NO_GAME, PLAYING, OUT, WATCHING, PAUSED, WINNER };

struct Player {
  bool present = false;
  std::string nick;
  std::string team;
  Field field;
  int level = 0;
  bool playing = false;  // taking part in the game in progress and not out yet
  bool out = false;      // lost in the game in progress
};

struct GameSummary {
  int winner = 0;  // 0: the game ended without a winner
  std::string winner_nick;
  std::string winner_team;
  int lines = 0;
  int specials_used = 0;
  bool played = false;
};

class Session {
 public:
  static constexpr std::size_t PARTYLINE_KEPT = 500;
  static constexpr std::int64_t SUMMARY_WAIT_MS = 500;  // for a "playerwon" after "endgame"
  // A server text counts as its last words when the connection ends this soon after it.
  static constexpr std::int64_t LAST_WORDS_MS = 2000;

  Session(std::string nick, std::string team, std::uint64_t seed);
  // A spectator's session: the channel's game stream as a watcher gets it, with no own
  // player number, no own game and nothing to send. Every field is another's; the
  // actions, the partyline input and the operator's requests do nothing.
  static Session watcher();

  // The login message; the team statement follows by itself on "playernum".
  std::string login();
  void receive(std::string_view line, std::int64_t now_ms);
  void tick(std::int64_t now_ms);
  // The connection has ended; reports DISCONNECTED with the server's last words (a
  // refusal, a kick, the time-out notice) when it gave any.
  void connection_closed(std::int64_t now_ms);

  // Own game (ignored outside a running game of our own).
  void move(int dx);
  void rotate(int direction);
  void soft_drop();
  void hard_drop();
  // Uses the first special of the inventory on player `target`; false when nothing
  // was used.
  bool use_special(int target);
  void discard_special();

  // A partyline input line: "/me ..." is an action, "/team NAME" changes the own team
  // (between games), other "/..." lines are commands for the server, anything else is
  // chat.
  void say(std::string_view text);
  // The own team (between games; TEAM_REFUSED during one). False when refused.
  bool change_team(std::string_view team);
  // Operator requests; a player without the rights gets NOT_OPERATOR and nothing is
  // sent. False when nothing was sent.
  bool ask_start();
  bool ask_stop();
  bool toggle_pause();

  std::string take_output();
  std::vector<Event> take_events();
  // Games that have ended, with their winner once known.
  std::vector<GameSummary> take_finished(std::int64_t now_ms);

  int own() const { return own_; }
  bool in_channel() const { return in_channel_; }
  bool watching_only() const { return watcher_; }
  const std::string& nick() const { return nick_; }
  const std::string& team() const { return team_; }
  const Player& player(int number) const;
  bool valid_player(int number) const { return number >= 1 && number <= MAX_PLAYERS; }
  bool is_chanop() const { return in_channel_ && own_ != 0 && operator_ == own_; }
  // The channel operator's number (the lowest present), 0 outside a channel.
  int operator_number() const { return operator_; }
  int player_count() const;
  GameState game_state() const { return game_state_; }
  // The own game, while there is one (also after losing, until the next game).
  const Engine* engine() const { return engine_.get(); }
  bool playing() const { return engine_ && !engine_->lost() && game_state_ != GameState::STOPPED; }
  const std::deque<std::string>& partyline() const { return partyline_; }
  // How many partyline lines have been noted since the start (the deque keeps the last).
  std::size_t partyline_total() const { return partyline_total_; }
  PlayStatus status() const;
  // The last game's winner (0: none or not known yet), until the next game starts.
  int winner() const { return winner_; }
  bool won() const;
  const std::vector<WinlistRow>& winlist() const { return winlist_; }
  const std::string& refusal() const { return refusal_; }
  bool kicked() const { return kicked_; }
  int specials_used() const { return specials_used_; }

 private:
  void handle(const Message& m);
  void handle_special(const Message& m);
  void start_game(const GameSettings& settings);
  void after_engine();
  void update_speed();
  void check_operator();
  void note(std::string text);
  Event& report(EventKind kind, int player = 0);
  std::string name_of(int number) const;
  bool opponent(int number) const;

  std::string nick_;
  std::string team_;
  Rng rng_;
  int own_ = 0;  // 0 for a watcher
  bool in_channel_ = false;
  bool watcher_ = false;
  std::array<Player, MAX_PLAYERS + 1> players_{};
  GameState game_state_ = GameState::STOPPED;
  std::unique_ptr<Engine> engine_;
  Field sent_field_;
  std::int64_t now_ = 0;  // the time of the message or action being handled
  std::int64_t last_tick_ = -1;
  int specials_used_ = 0;
  int winner_ = 0;
  int operator_ = 0;
  bool entering_ = false;  // the players of a channel just entered are still coming
  // Moving to another channel (/join): the own number was taken back, and the old
  // channel's players leave and the new one's come before the new number does.
  bool moving_ = false;
  std::string output_;
  std::vector<Event> events_;
  std::deque<std::string> partyline_;
  std::size_t partyline_total_ = 0;
  std::vector<WinlistRow> winlist_;
  std::string refusal_;
  std::string last_words_;  // the server's text when its last message was one
  std::int64_t last_words_at_ = 0;
  bool kicked_ = false;
  bool closed_ = false;
  std::vector<GameSummary> finished_;
  std::int64_t ended_at_ = -1;
  bool summary_open_ = false;
};

}  // namespace client
