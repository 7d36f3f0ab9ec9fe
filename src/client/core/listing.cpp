// The listing's queries are asked one after the other on one connection: the server
// answers each with lines up to "+OK".
#include "client/core/listing.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "client/core/protocol.h"

namespace client {

namespace {

// Steps through a fixed series of queries as a small state machine and formats the collected
// answers. The caller sends what next_query gives, calls sent, and passes lines to receive until
// waiting turns false, then asks for the next query. The number of finished answers is also the
// position in the series, so there is no separate counter. Once complete, text splits the stored
// lines with split_answer and prints one section per query.
constexpr std::string_view REFUSAL_WORD = "noconnecting ";
// text() reads answers_[0] to answers_[2] by this order, so a change here needs the same change in
// its sections.
constexpr std::array<std::string_view, 3> QUERY_ORDER = {QUERY_CHANNELS, QUERY_USERS,
                                                         QUERY_WINLIST};
constexpr std::array<std::string_view, 3> GAME_STATES = {"stopped", "running", "paused"};
constexpr std::array<std::string_view, 3> PLAY_STATES = {"watching", "playing", "out"};

std::string_view state_word(const std::string& number, const std::array<std::string_view, 3>& words,
                            int first) {
  int n = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (error != std::errc() || end != number.data() + number.size()) return "?";
  // `first` is the number that stands for the first word: with GAME_STATES and first 1, "2"
  // becomes index 1, "running". A number outside the table gives "?".
  n -= first;
  return n >= 0 && n < static_cast<int>(words.size()) ? words[static_cast<std::size_t>(n)] : "?";
}

// printf formatting into a string of the size the row needs.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return;
  const std::size_t at = out.size();
  // One byte more than the text, for the NUL that snprintf writes; the last resize cuts it off
  // again.
  out.resize(at + static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, args...);
  out.resize(at + static_cast<std::size_t>(n));
}

}  // namespace

// A quoted text may itself hold quotes: the line "a"b" 2 gives a"b and 2. Empty quotes give an
// empty part, so later fields keep their positions, and a quote that is never closed takes the
// rest of the line.
std::vector<std::string> split_answer(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
    } else if (line[at] == '"') {
      // A quoted text ends at the quote that is followed by a blank or the line's end.
      std::size_t end = at + 1;
      while (end < line.size() &&
             !(line[end] == '"' && (end + 1 == line.size() || line[end + 1] == ' '))) {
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

std::string_view Listing::next_query() const {
  if (!refusal_.empty() || too_long_ || waiting_ || answers_.size() >= QUERIES) return {};
  return QUERY_ORDER[answers_.size()];
}

void Listing::receive(std::string_view line) {
  if (!waiting_) return;
  if (line.substr(0, REFUSAL_WORD.size()) == REFUSAL_WORD) {
    refusal_ = std::string(line.substr(REFUSAL_WORD.size()));
    waiting_ = false;
    return;
  }
  if (line == QUERY_END) {
    answers_.push_back(std::move(current_));
    // A moved-from vector has no specified content, so it is emptied before the next answer's
    // lines come in.
    current_.clear();
    waiting_ = false;
    return;
  }
  // The 1 counts the line end that was already removed. The sum is not reset between queries, so
  // the limit covers all the answers together.
  bytes_ += line.size() + 1;
  if (bytes_ > ANSWERS_MAX_BYTES) {
    too_long_ = true;
    waiting_ = false;
    current_.clear();
    return;
  }
  current_.emplace_back(line);
}

std::string Listing::text(std::string_view host) const {
  if (!complete()) return {};
  std::string out;
  append(out, "Channels on %.*s:\n", static_cast<int>(host.size()), host.data());
  for (const std::string& line : answers_[0]) {
    const auto f = split_answer(line);
    if (f.size() < 6) continue;
    append(out, "  #%-15s %s/%s players, priority %s, game %s%s%s\n", f[0].c_str(), f[2].c_str(),
           f[3].c_str(), f[4].c_str(), std::string(state_word(f[5], GAME_STATES, 1)).c_str(),
           f[1].empty() ? "" : ", topic: ", f[1].c_str());
  }
  out += "Players online:\n";
  if (answers_[1].empty()) out += "  (none)\n";
  for (const std::string& line : answers_[1]) {
    const auto f = split_answer(line);
    if (f.size() < 7) continue;
    append(out, "  %-30s player %s in #%s, %s%s%s\n", f[0].c_str(), f[3].c_str(), f[6].c_str(),
           std::string(state_word(f[4], PLAY_STATES, 0)).c_str(), f[1].empty() ? "" : ", team ",
           f[1].c_str());
  }
  out += "Winlist:\n";
  if (answers_[2].empty()) out += "  (empty)\n";
  int rank = 0;
  for (const std::string& line : answers_[2]) {
    const auto f = split_answer(line);
    if (f.size() < 3) continue;
    // The rank rises only for rows that are printed, so a line with too few fields leaves no gap
    // in the numbering.
    append(out, "  %3d. %6s  %s %s\n", ++rank, f[2].c_str(), f[1] == "t" ? "team  " : "player",
           f[0].c_str());
  }
  return out;
}

}  // namespace client
