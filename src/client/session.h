// One player's session in a channel, shared by the terminal client and the bot: it
// takes the server's messages and the player's actions, keeps what the channel knows
// (players, teams, fields, levels, partyline, winlist, game state), runs the own game
// and gathers the messages to send. No sockets and no clock: the caller hands in lines
// and the time in milliseconds, and takes the output.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "field.h"
#include "protocol.h"
#include "random.h"

namespace client {

enum class GameState { STOPPED, RUNNING, PAUSED };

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
  static constexpr std::size_t PARTYLINE_KEPT = 200;
  static constexpr long SUMMARY_WAIT_MS = 500;  // for a "playerwon" after "endgame"

  Session(std::string nick, std::string team, std::uint64_t seed);

  // The login message; the team statement follows by itself on "playernum".
  std::string login();
  void receive(std::string_view line, long now_ms);
  void tick(long now_ms);

  // Own game (ignored outside a running game of our own).
  void move(int dx);
  void rotate(int direction);
  void soft_drop();
  void hard_drop();
  // Uses the first special of the inventory on player `target`; false when nothing
  // was used.
  bool use_special(int target);
  void discard_special();

  // A partyline input line: "/me ..." is an action, other "/..." lines are commands for
  // the server, anything else is chat.
  void say(std::string_view text);
  // Chanop keys.
  void start_or_stop();
  void toggle_pause();

  std::string take_output();
  // Games that have ended, with their winner once known.
  std::vector<GameSummary> take_finished(long now_ms);

  int own() const { return own_; }
  bool in_channel() const { return in_channel_; }
  const std::string& nick() const { return nick_; }
  const std::string& team() const { return team_; }
  const Player& player(int number) const;
  bool valid_player(int number) const { return number >= 1 && number <= MAX_PLAYERS; }
  bool is_chanop() const;
  int player_count() const;
  GameState game_state() const { return game_state_; }
  // The own game, while there is one (also after losing, until the next game).
  const Engine* engine() const { return engine_.get(); }
  bool playing() const { return engine_ && !engine_->lost() && game_state_ != GameState::STOPPED; }
  const std::deque<std::string>& partyline() const { return partyline_; }
  // How many partyline lines have been noted since the start (the deque keeps the last).
  std::size_t partyline_total() const { return partyline_total_; }
  const std::deque<std::string>& game_messages() const { return game_messages_; }
  const std::vector<WinlistRow>& winlist() const { return winlist_; }
  const std::string& refusal() const { return refusal_; }
  bool kicked() const { return kicked_; }
  int last_winner() const { return last_winner_; }
  int specials_used() const { return specials_used_; }

 private:
  void handle(const Message& m, long now_ms);
  void handle_special(const Message& m);
  void start_game(const GameSettings& settings);
  void after_engine();
  void update_speed();
  void note(std::string text);
  void note_game(std::string text);
  std::string name_of(int number) const;
  bool opponent(int number) const;

  std::string nick_;
  std::string team_;
  Rng rng_;
  int own_ = 0;
  bool in_channel_ = false;
  std::array<Player, MAX_PLAYERS + 1> players_{};
  GameState game_state_ = GameState::STOPPED;
  std::unique_ptr<Engine> engine_;
  Field sent_field_;
  long last_tick_ = -1;
  int specials_used_ = 0;
  int last_winner_ = 0;
  std::string output_;
  std::deque<std::string> partyline_;
  std::size_t partyline_total_ = 0;
  std::deque<std::string> game_messages_;
  std::vector<WinlistRow> winlist_;
  std::string refusal_;
  bool kicked_ = false;
  std::vector<GameSummary> finished_;
  long ended_at_ = -1;
  bool summary_open_ = false;
};

}  // namespace client
