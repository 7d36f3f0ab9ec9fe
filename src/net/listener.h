// TCP sockets of the game port: the listener, accepted connections and the machine's
// own name and address. IPv4 only. The host text of a peer comes from the resolver,
// which never blocks; the start-up lookups of the machine's own name may.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

#include "net/socket_table.h"

// A backlog of five drops bursts of connections (each dropped SYN costs the peer a
// second's retry), so the queue is as long as the system allows.
constexpr int LISTEN_BACKLOG = SOMAXCONN;
constexpr std::size_t PEER_HOST_MAX = 127;
constexpr std::size_t OWN_HOST_MAX = 79;
// The kernel's share of a peer's output. Everything the server sends is small (the
// longest real answer is a few KiB, a message at most 1 KiB), so 64 KiB never holds
// back a reading peer, while the kernel's own sizing grows to megabytes for a peer
// that stopped reading - on top of what the server itself keeps for it.
constexpr int PEER_SEND_BUFFER = 64 << 10;

// Failures are reported to the caller with the text the process ends with; only the
// start-up above this layer decides to end it.
inline constexpr const char* NO_SOCKET_TEXT = "Can't open a socket at all!";
constexpr int NO_SOCKET = -2;

// A listening socket in `table`, bound to `bind_address` (all interfaces when it does
// not resolve) and `port`, into `listener`; puts the bound port back into `port`. 0,
// or -1 on failure after "ERROR" or "Erk" on stdout, or NO_SOCKET when no socket could
// be created.
int open_listener(SocketTable& table, int& port, const std::string& bind_address,
                  Socket& listener);
// The machine's dotted host name into `name`: null, or the text of the failure.
const char* own_host_name(std::string& name);
// The machine's first IPv4 address (host order) into `address`: null, or the text
// of the failure.
const char* own_address(std::uint32_t& address);
// The accept call behind accept_connection; tests replace it to play a listener
// whose connections vanish. Null restores the system call.
using AcceptCall = int (*)(int, sockaddr*, socklen_t*);
void set_accept_for_tests(AcceptCall call);
// Accepts one connection into `table`: an empty socket when accept fails (errno left
// as it was), else the connection with the peer's address, carrying the transport the
// table was told for that listener (set_accept_transport; plain lines by default).
Socket accept_connection(SocketTable& table, int listen_fd, std::uint64_t& address);
// Accepts tried in one call while they would block.
constexpr int ACCEPT_TRIES = 3;
// The listener's accept, for either door: accept_connection tried again while it would
// block (EAGAIN: the connection reported ready went away before it was taken; one
// queued behind it may turn up), ACCEPT_TRIES times at most, so a vanished connection
// never spins the loop and the next pass reports one still pending. An empty socket
// when none was taken, errno as the last try left it.
Socket accept_retrying(SocketTable& table, int listen_fd, std::uint64_t& address);

// "%u.%u.%u.%u" of an address in host order.
std::string dotted_address(std::uint64_t address);
