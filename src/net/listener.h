// TCP sockets of the game port: the listener, accepted connections and the machine's
// own name and address. IPv4 only. The host text of a peer comes from the resolver,
// which never blocks; the start-up lookups of the machine's own name may.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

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

// A registered TCP socket; ends the process when none can be created.
int open_socket(std::uint8_t flags);
// Binds `bind_address` (all interfaces when it does not resolve) and `port`; puts the
// bound port back into `port`. -1 on failure, after "ERROR" or "Erk" on stdout.
int open_listener(int& port, const std::string& bind_address);
// The machine's dotted host name, or fatal_exit.
std::string own_host_name();
// The machine's first IPv4 address (host order), or fatal_exit.
std::uint32_t own_address();
// The accept call behind accept_connection; tests replace it to play a listener
// whose connections vanish. Null restores the system call.
using AcceptCall = int (*)(int, sockaddr*, socklen_t*);
void set_accept_for_tests(AcceptCall call);
// Accepts one connection: -1 when accept fails (errno left as it was), else the
// registered descriptor with the peer's address.
int accept_connection(int listen_fd, std::uint64_t& address);

// "%u.%u.%u.%u" of an address in host order.
std::string dotted_address(std::uint64_t address);
