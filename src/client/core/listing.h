// The pre-login listing (`lineblox --list`): the three queries it asks, in order, and
// the plain text it prints from their answers. Pure text; the connection is the front
// end's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace client {

// One answer line of a query split into its quoted texts and bare words.
std::vector<std::string> split_answer(const std::string& line);

// Collects the answers line by line: each query's lines run up to "+OK"; a
// "noconnecting" line instead ends the listing with the server's reason.
class Listing {
 public:
  // The answers together may hold this many bytes; a server that sends more has no
  // listing (a real one's answers are far smaller, whatever its number of players).
  static constexpr std::size_t ANSWERS_MAX_BYTES = 16 * 1024 * 1024;

  // The query to send next, or "" when every answer has come (or a refusal did, or the
  // answers grew too long).
  std::string_view next_query() const;
  // Marks the current query as sent.
  void sent() { waiting_ = true; }
  bool waiting() const { return waiting_; }
  void receive(std::string_view line);
  bool complete() const { return answers_.size() == QUERIES && !waiting_; }
  const std::string& refusal() const { return refusal_; }
  bool too_long() const { return too_long_; }
  // The printed listing (only meaningful once complete).
  std::string text(std::string_view host) const;

 private:
  static constexpr std::size_t QUERIES = 3;
  std::vector<std::vector<std::string>> answers_;
  std::vector<std::string> current_;
  bool waiting_ = false;
  std::size_t bytes_ = 0;
  bool too_long_ = false;
  std::string refusal_;
};

}  // namespace client
