// The one fixture of the in-process tests: its own scratch working directory and a
// fresh Server for each test, and on it a world of clients on socketpairs (the server's
// end registered in the socket table, the test's end read back as a peer would).
// Everything it made is gone after the test, the Server first, then the test's ends.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/server.h"

// Idle seconds a member starts with: more than any test ticks, so only a test that
// sets its own count sees a time-out, and equal to no time-out setting's default, so
// a test sees whether the server set the count.
constexpr int MEMBER_IDLE_LEFT = 999;

// What a member is made with beyond its nickname and number; a test names only what
// matters to it: member(lobby, "Bob", 2, {.state = STATE_TEAM, .team = "red"}).
struct MemberSpec {
  ClientState state = STATE_CHANNEL;
  std::string team{};
  PlayState play = PLAY_NONE;
  std::string host{};  // empty: "host-" followed by the nickname
  std::string version = "1.13";
  int idle_left = MEMBER_IDLE_LEFT;
};

// Put before the bytes a peer received after the last 0xFF.
inline constexpr std::string_view UNTERMINATED_MARK = "<unterminated>";

// The test's end of one socketpair whose other end the server's socket table holds.
// Reading never waits and never flushes the server's queued output: what a test sees
// is what the server has written. Bytes read and not yet taken stay for the next call.
class Peer {
 public:
  Peer(int fd, int server_fd, const Client* member, std::string nick);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int fd() const { return fd_; }  // the test's end
  // The server's end as registered; once closed its number may come back for another.
  int server_fd() const { return server_fd_; }
  // Writes all of `bytes` to the server.
  void send(std::string_view bytes);
  // Every byte that arrived and was not taken yet.
  std::string bytes();
  // What arrived since the last call, cut at 0xFF (which is dropped). Bytes after the
  // last 0xFF come back as a last element behind UNTERMINATED_MARK, so a message that
  // lost its terminator can neither pass for a whole one nor go unseen.
  std::vector<std::string> messages();
  // The server closed or shut down its end; what it sent before stays to be taken.
  bool closed();
  // The server's handle of a bare connection (empty for a member's peer: the member
  // owns its own).
  const Socket& socket() const { return socket_; }

 private:
  friend class ServerStateTest;
  void pump();

  int fd_;
  int server_fd_;
  const Client* member_;  // compared, never followed: the record may be gone
  std::string nick_;      // as the member was made
  std::string unread_;
  bool eof_ = false;
  Socket socket_;  // the server's end of a bare connection (a member owns its own)
};

class ServerStateTest : public ::testing::Test {
 protected:
  ServerStateTest();
  ~ServerStateTest() override;

  void SetUp() override;
  void TearDown() override;

  // The whole content of a file in the scratch directory ("" when missing).
  static std::string read_file(const std::string& name);
  static void write_file(const std::string& name, const std::string& content);
  static bool file_exists(const std::string& name);
  // The texts of game.log's entries without their stamps, each with its '\n'.
  static std::vector<std::string> log_lines();
  // Occurrences of `text` in game.log.
  static int log_count(const std::string& text);

  // Ends the test's Server (and every peer) and builds a fresh one in its place (a
  // table of cases that each need an empty world); `server` names the new one.
  void fresh_server();

  // A channel appended to the world with the defaults.
  Channel& channel(const std::string& name);
  // A member linked at the head of `channel` (so add them oldest first) on a new
  // socketpair.
  Client& member(Channel& channel, const std::string& nick, int playernum, MemberSpec spec = {});
  // A registered socket that no client owns (the fixture holds it until the end).
  Peer& connection();
  // A watcher of the channel named `channel_name`, admitted as the web port admits one
  // on a new socketpair from `address`; null when refused. Its peer is `peer(label)`.
  Client* watcher(const std::string& label, std::optional<std::string> channel_name,
                  std::uint64_t address = 0x7f000001);

  // The peer of the newest member made with that nickname, or of that member.
  Peer& peer(const std::string& nick);
  Peer& peer(const Client& member);
  std::vector<std::string> received(const std::string& nick) { return peer(nick).messages(); }
  std::vector<std::string> received(const Client& member) { return peer(member).messages(); }
  bool closed(const std::string& nick) { return peer(nick).closed(); }
  bool closed(const Client& member) { return peer(member).closed(); }
  // Forgets what every peer has received so far.
  void drain_all();

  // The sender's slash command, as the partyline hands it over.
  Outcome run(Client& sender, const std::string& text);
  // One line from the sender in its channel.
  Outcome say(Client& sender, std::string line);

  std::optional<Server> holder_;
  Server& server;

 private:
  // The server's sockets end while the test's ends are still open (nothing written on
  // the way out can meet a closed peer), then the test's ends close.
  void end_world();

  std::list<Peer> peers_;  // oldest first; a list, so references stay valid
  std::string old_dir_;
  std::string dir_;
};
