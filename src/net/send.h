// The one way a message leaves for a peer: Tprintf (or Tsend for a text built
// elsewhere) on the connection's Socket. Here the protocol's rules for what is sent
// are kept: the 1022-byte cut that keeps a final 0xFF, and the level-10 record of each
// message. Below this the transport carries the bytes without knowing what they mean.
#pragma once

#include <cstddef>
#include <string_view>

#include "net/socket_table.h"

constexpr std::size_t SEND_CUT = 1022;   // longest message sent
constexpr std::size_t SEND_LOG_MIN = 4;  // shorter texts are not logged

// Formats (printf conventions), cuts to 1022 bytes keeping a final 0xFF, sends and logs
// the text at level 10. No-ops on an empty handle.
void Tprintf(const Socket& socket, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a text built elsewhere.
void Tsend(const Socket& socket, std::string_view text);
// Ends the connection for the peer once what is queued for it is written (see
// SocketTable::kill); the descriptor stays with its owner.
void kill_socket(const Socket& socket, EndReason reason = EndReason::PeerLeft);
