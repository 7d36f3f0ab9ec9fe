// The client's one event loop, shared by every front end over a connection (terminal,
// bot, listing): it waits on the connection and one more descriptor of the front end's,
// hands over each message with the time, lets the front end act once a pass, and sends
// what it produced. The front end owns everything else (session, screen, output).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/net/connection.h"

namespace client {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A descriptor to watch beside the connection (the terminal's input), or -1.
  virtual int input_fd() const { return -1; }
  virtual void input_ready(std::int64_t now_ms) { (void)now_ms; }
  // One message (or, in the listing, one plain line) from the server.
  virtual void received(std::string_view line, std::int64_t now_ms) = 0;
  // The connection has ended, after every message that came on it was handed over.
  virtual void closed(std::int64_t now_ms) = 0;
  // Once a pass, after the input: the bytes to send now (empty: nothing).
  virtual std::string pass(std::int64_t now_ms) = 0;
  // True when the loop should end; asked after every pass.
  virtual bool finished() const = 0;
  // The latest time at which the next pass should run.
  virtual std::int64_t wake_at(std::int64_t now_ms) const = 0;
};

enum class LoopEnd {
  FINISHED,  // the front end said so
  CLOSED,    // the connection ended (the front end has been told)
};

// Runs passes until the front end is finished or the connection ends. A signal that
// interrupts the wait leads straight to the next pass, so a front end that notes
// signals in `finished` ends without delay.
LoopEnd run_loop(Connection& connection, FrontEnd& front);

}  // namespace client
