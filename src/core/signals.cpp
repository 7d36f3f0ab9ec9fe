// Signal handlers that only store a flag of type sig_atomic_t, the one thing a
// handler may safely do; everything else happens in the loop.
#include "core/signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t reload_requested = 0;

void note_stop(int signal_number) { stop_requested = signal_number; }
void note_reload(int) { reload_requested = 1; }

void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  handle(SIGPIPE, SIG_IGN);
  handle(SIGTERM, note_stop);
  handle(SIGINT, note_stop);
  handle(SIGHUP, note_reload);
}

int stop_signal() { return stop_requested; }

bool take_reload_request() {
  if (reload_requested == 0) return false;
  reload_requested = 0;
  return true;
}

bool signal_request_waiting() { return stop_requested != 0 || reload_requested != 0; }
