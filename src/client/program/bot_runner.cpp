// The bot as a front end of the run loop: the session takes the messages, the bot
// player acts on its think interval, chat goes to standard error and one summary line
// per finished game to standard output.
#include "client/program/bot_runner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/core/bot.h"
#include "client/core/session.h"
#include "client/core/texts.h"
#include "client/net/connection.h"
#include "client/net/run_loop.h"
#include "client/net/system.h"

namespace client {

namespace {

// Runs the bot over one connection, from login to exit status. The login is sent before the loop
// starts; from then on received messages feed the session, and each pass lets the bot act on it,
// prints new chat and finished games, and returns the bytes to send. The loop ends when enough
// games are counted, the server refuses, or the connection closes, and the exit status is worked
// out from what the front end recorded.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_LOST = 1;
constexpr int EXIT_REFUSED = 2;

void print_summary(int game, const GameSummary& s) {
  std::string line = "game " + std::to_string(game) + ": ";
  if (s.winner == 0) {
    line += "no winner";
  } else {
    line += "winner " + (s.winner_team.empty() ? s.winner_nick : "team " + s.winner_team) +
            " (player " + std::to_string(s.winner) + ")";
  }
  line += ", " + std::to_string(s.lines) + " lines, " + std::to_string(s.specials_used) +
          " specials used\n";
  std::fputs(terminal_text(line, terminal_takes_utf8()).c_str(), stdout);
  // Without the flush, a summary written to a pipe or file could sit in the buffer until exit.
  std::fflush(stdout);
}

class BotFront : public FrontEnd {
 public:
  explicit BotFront(const BotOptions& options)
      : options_(options),
        session_(options.nick, options.team, fresh_seed()),
        bot_(options.think_ms, options.min_players) {}

  std::string login() { return session_.login(); }
  const Session& session() const { return session_; }
  bool done() const { return done_; }

  void received(std::string_view line, std::int64_t now_ms) override {
    session_.receive(line, now_ms);
  }
  void closed(std::int64_t now_ms) override {
    session_.connection_closed(now_ms);
    for (const Event& e : session_.take_events()) {
      // Kept for the closing message, since no pass follows the end of the connection.
      if (e.kind == EventKind::DISCONNECTED) last_words_ = e.text;
    }
  }
  const std::string& last_words() const { return last_words_; }
  std::string pass(std::int64_t now_ms) override {
    // After a refusal the bot must not act; the loop asks finished() right after this pass and
    // ends.
    if (!session_.refusal().empty()) return {};
    bot_.step(session_, now_ms);
    const auto& lines = session_.partyline();
    const std::size_t fresh = session_.partyline_total() - chat_seen_;
    // Prints only lines added since the last pass. With 5 lines held and 2 fresh it starts at
    // index 3; with 8 fresh it starts at 0, as min keeps the unsigned subtraction from wrapping.
    for (std::size_t i = lines.size() - std::min(fresh, lines.size()); i < lines.size(); ++i) {
      std::fprintf(stderr, "%s\n", terminal_text(lines[i], utf8_).c_str());
    }
    chat_seen_ = session_.partyline_total();
    session_.take_events();
    for (const GameSummary& summary : session_.take_finished(now_ms)) {
      // Games not played are neither printed nor counted, and testing `done_` here stops the
      // output at the limit when several summaries come at once.
      if (!summary.played || done_) continue;
      print_summary(++games_, summary);
      done_ = options_.games > 0 && games_ >= options_.games;
    }
    return session_.take_output();
  }
  bool finished() const override { return done_ || !session_.refusal().empty(); }
  std::int64_t wake_at(std::int64_t now_ms) const override {
    return std::max(now_ms, bot_.next_step());
  }

 private:
  // A reference, so the options must outlive this object.
  const BotOptions& options_;
  Session session_;
  BotPlayer bot_;
  int games_ = 0;
  bool done_ = false;
  std::size_t chat_seen_ = 0;
  std::string last_words_;
  const bool utf8_ = terminal_takes_utf8();
};

}  // namespace

int run_bot(const BotOptions& options) {
  Connection connection;
  std::string error;
  if (!connection.open(options.host, options.port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return EXIT_LOST;
  }
  BotFront front(options);
  connection.send(front.login());
  run_loop(connection, front);
  // Reaching the game limit is tested first and counts as success, whatever else ended the
  // session.
  if (front.done()) return EXIT_DONE;
  if (!front.session().refusal().empty()) {
    std::fprintf(stderr, "lineblox: refused by the server: %s\n",
                 terminal_text(front.session().refusal(), terminal_takes_utf8()).c_str());
    return EXIT_REFUSED;
  }
  const std::string& words = front.last_words();
  std::fprintf(stderr, "lineblox: connection lost%s%s\n", words.empty() ? "" : ": ",
               terminal_text(words, terminal_takes_utf8()).c_str());
  return EXIT_LOST;
}

}  // namespace client
