// The listing as a front end of the run loop: one query at a time, a bounded wait for
// each answer, the plain framing of the pre-login answers.
#include "client/program/list_mode.h"

#include <cstdio>

#include "client/core/listing.h"
#include "client/core/protocol.h"
#include "client/net/connection.h"
#include "client/net/run_loop.h"

namespace client {

namespace {

constexpr std::int64_t ANSWER_WAIT_MS = 5000;

class ListFront : public FrontEnd {
 public:
  const Listing& listing() const { return listing_; }
  bool timed_out() const { return timed_out_; }

  void received(std::string_view line, std::int64_t now_ms) override {
    listing_.receive(line);
    asked_at_ = now_ms;
  }
  void closed(std::int64_t) override { closed_ = true; }
  std::string pass(std::int64_t now_ms) override {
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
    return closed_ || timed_out_ || listing_.complete() || !listing_.refusal().empty();
  }
  std::int64_t wake_at(std::int64_t) const override { return asked_at_ + ANSWER_WAIT_MS; }

 private:
  Listing listing_;
  std::int64_t asked_at_ = 0;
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
  connection.set_framing(Framing::PLAIN);
  ListFront front;
  run_loop(connection, front);
  const Listing& listing = front.listing();
  if (!listing.refusal().empty()) {
    std::fprintf(stderr, "lineblox: refused by the server: %s\n", listing.refusal().c_str());
    return 1;
  }
  if (!listing.complete()) {
    std::fprintf(stderr, "lineblox: no answer from %s\n", host.c_str());
    return 1;
  }
  std::fputs(listing.text(host).c_str(), stdout);
  return 0;
}

}  // namespace client
