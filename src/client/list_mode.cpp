// Pre-login listing. Each query is answered by lines up to "+OK"; a "noconnecting"
// message instead (a full channel) ends the listing with the server's reason.
#include "list_mode.h"

#include <poll.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "connection.h"
#include "protocol.h"

namespace client {

namespace {

// Asks a server for its channels, players and winlist over one connection and prints them as three
// tables. The queries run strictly in turn: each answer is read to its end mark before the next
// query is sent, and the first failure stops the rest. Nothing is printed to standard output until
// all three answers are in. Each answer line is then split into fields, and a line with too few
// fields is skipped.
constexpr int ANSWER_WAIT_MS = 5000;
constexpr std::string_view REFUSAL_WORD = "noconnecting ";
constexpr std::array<std::string_view, 3> GAME_STATES = {"stopped", "running", "paused"};
constexpr std::array<std::string_view, 3> PLAY_STATES = {"watching", "playing", "out"};

// The lines of one answer, or nothing (the reason in `refusal` when the server gave one).
std::optional<std::vector<std::string>> ask(Connection& connection, std::string_view query,
                                            std::string& refusal) {
  if (!connection.send(query_line(query))) return std::nullopt;
  std::vector<std::string> lines;
  // Messages already received are used up before waiting for more, since poll sees only what is
  // still in the socket. The time limit applies to each wait, not to the whole answer. A timeout,
  // a closed connection or an interrupted poll ends the query with `refusal` untouched.
  for (;;) {
    while (auto line = connection.next_line()) {
      if (*line == QUERY_END) return lines;
      if (line->compare(0, REFUSAL_WORD.size(), REFUSAL_WORD) == 0) {
        refusal = line->substr(REFUSAL_WORD.size());
        return std::nullopt;
      }
      lines.push_back(*line);
    }
    pollfd p{connection.fd(), POLLIN, 0};
    if (::poll(&p, 1, ANSWER_WAIT_MS) <= 0 || !connection.read_available()) return std::nullopt;
  }
}

std::string_view state_word(const std::string& number, const std::array<std::string_view, 3>& words,
                            int first) {
  // `first` is the number that stands for the first word: "2" with `first` 1 gives index 1,
  // "running" among the game states. An index outside the list gives "?".
  const int n = std::atoi(number.c_str()) - first;
  return n >= 0 && n < static_cast<int>(words.size()) ? words[static_cast<std::size_t>(n)] : "?";
}

}  // namespace

// Runs of blanks separate parts and yield none of their own, but "" yields an empty part, which
// keeps the later fields in place. A quote inside a text stays in it unless a blank follows: "a"b"
// gives a"b. Without a closing quote the text runs to the line's end.
std::vector<std::string> split_answer(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
    } else if (line[at] == '"') {
      // A quoted text ends at the quote that is followed by a blank or the line's end.
      std::size_t end = at + 1;
      while (end < line.size() && !(line[end] == '"' && (end + 1 == line.size() || line[end + 1] == ' '))) {
        ++end;
      }
      parts.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      const auto end = line.find(' ', at);
      parts.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? line.size() : end;
    }
  }
  return parts;
}

int run_list(const std::string& host, int port) {
  Connection connection;
  std::string error;
  if (!connection.open(host, port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return 1;
  }
  std::string refusal;
  const auto channels = ask(connection, QUERY_CHANNELS, refusal);
  // A missing answer passes down the chain, so a winlist at the end proves that all three answers
  // exist and may be dereferenced below.
  const auto users = channels ? ask(connection, QUERY_USERS, refusal) : std::nullopt;
  const auto winlist = users ? ask(connection, QUERY_WINLIST, refusal) : std::nullopt;
  if (!winlist) {
    if (!refusal.empty()) {
      std::fprintf(stderr, "lineblox: refused by the server: %s\n", refusal.c_str());
    } else {
      std::fprintf(stderr, "lineblox: no answer from %s\n", host.c_str());
    }
    return 1;
  }
  std::printf("Channels on %s:\n", host.c_str());
  for (const std::string& line : *channels) {
    const auto f = split_answer(line);
    // The highest field read below is f[5], hence at least six.
    if (f.size() < 6) continue;
    std::printf("  #%-15s %s/%s players, priority %s, game %s%s%s\n", f[0].c_str(), f[2].c_str(),
                f[3].c_str(), f[4].c_str(), std::string(state_word(f[5], GAME_STATES, 1)).c_str(),
                f[1].empty() ? "" : ", topic: ", f[1].c_str());
  }
  std::printf("Players online:\n");
  if (users->empty()) std::printf("  (none)\n");
  for (const std::string& line : *users) {
    const auto f = split_answer(line);
    if (f.size() < 7) continue;
    std::printf("  %-30s player %s in #%s, %s%s%s\n", f[0].c_str(), f[3].c_str(), f[6].c_str(),
                std::string(state_word(f[4], PLAY_STATES, 0)).c_str(),
                f[1].empty() ? "" : ", team ", f[1].c_str());
  }
  std::printf("Winlist:\n");
  if (winlist->empty()) std::printf("  (empty)\n");
  int rank = 0;
  for (const std::string& line : *winlist) {
    const auto f = split_answer(line);
    if (f.size() < 3) continue;
    // The rank goes up only for printed lines, so a skipped one leaves no gap in the numbering.
    std::printf("  %3d. %6s  %s %s\n", ++rank, f[2].c_str(), f[1] == "t" ? "team  " : "player",
                f[0].c_str());
  }
  return 0;
}

}  // namespace client
