// The listing as a front end of the run loop: one query at a time, a bounded wait for
// each answer and for the whole listing, the plain framing of the pre-login answers.
#include "client/program/list_mode.h"

#include <algorithm>
#include <cstdio>

#include "client/core/listing.h"
#include "client/core/protocol.h"
#include "client/core/texts.h"
#include "client/net/connection.h"
#include "client/net/run_loop.h"
#include "client/net/system.h"

namespace client {

namespace {

constexpr std::int64_t ANSWER_WAIT_MS = 5000;  // from the question or the answer's last line
constexpr std::int64_t LISTING_WAIT_MS = 30000;  // for the whole listing

// The run loop drives this through its callbacks: pass() sends the next query once listing_ no
// longer waits, received() feeds the answer in, and finished() ends the loop on completion,
// refusal, excess length, timeout or close.
class ListFront : public FrontEnd {
 public:
  const Listing& listing() const { return listing_; }
  bool timed_out() const { return timed_out_; }

  void received(std::string_view line, std::int64_t now_ms) override {
    listing_.receive(line);
    // A line restarts the answer wait, so a slow but steady answer is limited by LISTING_WAIT_MS
    // alone.
    asked_at_ = now_ms;
  }
  void closed(std::int64_t) override { closed_ = true; }
  std::string pass(std::int64_t now_ms) override {
    // The listing's clock starts with the first pass; -1 marks that it has not started.
    if (started_at_ < 0) started_at_ = now_ms;
    if (now_ms - started_at_ >= LISTING_WAIT_MS) {
      timed_out_ = true;
      return {};
    }
    if (listing_.waiting()) {
      timed_out_ = now_ms - asked_at_ >= ANSWER_WAIT_MS;
      return {};
    }
    const std::string_view query = listing_.next_query();
    if (query.empty()) return {};
    listing_.sent();
    asked_at_ = now_ms;
    return query_line(query);
  }
  bool finished() const override {
    return closed_ || timed_out_ || listing_.complete() || !listing_.refusal().empty() ||
           listing_.too_long();
  }
  std::int64_t wake_at(std::int64_t) const override {
    // The earlier deadline wins: started at 10000 and asked at 12000 gives min(17000, 40000), so
    // the loop wakes at 17000.
    return std::min(asked_at_ + ANSWER_WAIT_MS, started_at_ + LISTING_WAIT_MS);
  }

 private:
  Listing listing_;
  std::int64_t asked_at_ = 0;
  std::int64_t started_at_ = -1;
  bool closed_ = false;
  bool timed_out_ = false;
};

}  // namespace

int run_list(const std::string& host, int port) {
  Connection connection;
  std::string error;
  if (!connection.open(host, port, error)) {
    std::fprintf(stderr, "lineblox: %s\n", error.c_str());
    return 1;
  }
  // Set before the loop starts, because the pre-login answers are not framed like a session's
  // messages.
  connection.set_framing(Framing::PLAIN);
  ListFront front;
  run_loop(connection, front);
  const Listing& listing = front.listing();
  const bool utf8 = terminal_takes_utf8();
  // Tested ahead of complete(), since a refusal also leaves the listing incomplete and its reason
  // would be lost behind "no answer".
  if (!listing.refusal().empty()) {
    std::fprintf(stderr, "lineblox: refused by the server: %s\n",
                 terminal_text(listing.refusal(), utf8).c_str());
    return 1;
  }
  if (listing.too_long()) {
    std::fprintf(stderr, "lineblox: the answers from %s are too long\n", host.c_str());
    return 1;
  }
  if (!listing.complete()) {
    std::fprintf(stderr, "lineblox: no answer from %s\n", host.c_str());
    return 1;
  }
  std::fputs(terminal_text(listing.text(host), utf8).c_str(), stdout);
  return 0;
}

}  // namespace client
