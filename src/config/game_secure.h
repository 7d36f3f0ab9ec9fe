// game.secure: the operator password. The reader empties op_password and refills it
// from the file; the writer creates the commented-out template.
#pragma once

#include <string>

inline constexpr const char* GAME_SECURE_FILE = "game.secure";

// Empties `op_password` and refills it from the file (cut to OP_PASSWORD_MAX).
int read_game_secure(std::string& op_password);
// Creates the template readable by the server's user alone (it is where the password goes).
int write_game_secure();
// Logs a warning when game.secure may be read by users other than the server's own.
// Start-up calls it once; a missing file says nothing.
void warn_if_game_secure_exposed();
