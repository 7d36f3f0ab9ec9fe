// The bot's loop: poll the connection with the think interval as the timeout, feed the
// session, act once per interval (one special, one piece). As chanop it starts a game
// once enough players are there and none has joined or left for START_WAIT_MS.
#include "bot_runner.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bot.h"
#include "connection.h"
#include "session.h"

namespace client {

namespace {

// The player count must have stayed the same for this long before a start is asked for; each
// arrival or departure begins the wait anew.
constexpr long START_WAIT_MS = 300;
// While the state still reads STOPPED every pass of the loop would ask again, so this gap keeps
// requests apart.
constexpr long START_RETRY_MS = 3000;
constexpr int EXIT_DONE = 0;
constexpr int EXIT_LOST = 1;
constexpr int EXIT_REFUSED = 2;

// Taken from the steady clock, so a change of the system time cannot stretch or skip an interval;
// only differences between two readings mean anything.
long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// Results go to stdout, while chat and errors go to stderr, so a script can read the results
// alone.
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
  std::fputs(line.c_str(), stdout);
  // A piped stdout is buffered in blocks, so without the flush a reader would get the line late.
  std::fflush(stdout);
}

void act(Session& session) {
  const Engine* engine = session.engine();
  if (!engine || !session.playing() || session.game_state() != GameState::RUNNING) return;
  if (!engine->inventory().empty()) {
    const int target = special_target(session, engine->inventory().front());
    // A target of 0 never reaches use_special, and a use that returns false ends in
    // discard_special as well.
    if (target == 0 || !session.use_special(target)) session.discard_special();
  }
  if (const auto placement = choose_placement(*engine)) {
    play_placement(session, *engine, *placement);
  } else {
    session.hard_drop();
  }
}

}  // namespace

int run_bot(const BotOptions& options) {
  Connection connection;
  std::string error;
  if (!connection.open(options.host, options.port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return EXIT_LOST;
  }
  Session session(options.nick, options.team, fresh_seed());
  connection.send(session.login());

  // At least 1 ms: with 0 the poll below would never wait and the loop would spin.
  const long think = options.think_ms > 0 ? options.think_ms : 1;
  long next_act = now_ms() + think;
  int seen_count = -1;
  long count_changed_at = now_ms();
  // One retry interval in the past, so the first request is not held back: at clock 0, 0 - (-3000)
  // already meets START_RETRY_MS.
  long start_sent_at = -START_RETRY_MS;
  int games = 0;
  std::size_t chat_seen = 0;

  for (;;) {
    const long now = now_ms();
    pollfd p{connection.fd(), POLLIN, 0};
    const long wait = next_act > now ? next_act - now : 0;
    // With 120 ms left until the next action this sleeps at most 120 ms, less when data arrives. A
    // timeout or an error skips the reading but still runs the timed steps below.
    const int ready = ::poll(&p, 1, static_cast<int>(wait));
    if (ready > 0) {
      if (!connection.read_available()) {
        if (!session.refusal().empty()) break;
        std::fprintf(stderr, "lineblox: connection lost\n");
        return EXIT_LOST;
      }
      while (auto line = connection.next_line()) session.receive(*line, now_ms());
    }
    // Read again because the poll may have slept; with the older `now` a due action would slip to
    // the next pass.
    const long after = now_ms();
    if (!session.refusal().empty()) break;
    if (after >= next_act) {
      act(session);
      next_act = after + think;
    }
    session.tick(after);

    if (session.player_count() != seen_count) {
      seen_count = session.player_count();
      count_changed_at = after;
    }
    if (session.is_chanop() && session.game_state() == GameState::STOPPED &&
        seen_count >= options.min_players && after - count_changed_at >= START_WAIT_MS &&
        after - start_sent_at >= START_RETRY_MS) {
      session.start_or_stop();
      start_sent_at = after;
    }

    const auto& lines = session.partyline();
    const std::size_t fresh = session.partyline_total() - chat_seen;
    // Prints the newest `fresh` lines: with 50 lines held and 5 new ones, indexes 45 to 49. The
    // min keeps the unsigned subtraction from wrapping when more lines came than are still held.
    for (std::size_t i = lines.size() - std::min(fresh, lines.size()); i < lines.size(); ++i) {
      std::fprintf(stderr, "%s\n", lines[i].c_str());
    }
    chat_seen = session.partyline_total();

    // Sends in one go what the session queued during this pass, and does so before the results are
    // looked at, since reaching the game limit returns at once.
    if (!connection.send(session.take_output())) {
      std::fprintf(stderr, "lineblox: connection lost\n");
      return EXIT_LOST;
    }
    for (const GameSummary& summary : session.take_finished(after)) {
      if (!summary.played) continue;
      print_summary(++games, summary);
      if (options.games > 0 && games >= options.games) return EXIT_DONE;
    }
  }
  std::fprintf(stderr, "lineblox: refused by the server: %s\n", session.refusal().c_str());
  return EXIT_REFUSED;
}

}  // namespace client
