// The signals the server acts on. A handler only notes the request; the main loop acts
// on it at the top of its next pass, never in the middle of a half-handled line, and
// the one-second wait bounds the delay. SIGTERM and SIGINT end the server the same way,
// SIGHUP asks for the configuration to be read again, SIGPIPE is ignored.
#pragma once

void install_signal_handlers();
// The stopping signal received (SIGTERM or SIGINT), or 0.
int stop_signal();
// True once per SIGHUP received since the last call (several count as one).
bool take_reload_request();
// A request waits: the wait for readiness was cut short on purpose, not by an error.
bool signal_request_waiting();
