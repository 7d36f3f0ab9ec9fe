// Client and channel records, their states and the world that owns them. A channel
// owns its members (newest first); the world owns the channels in the order admission
// and every listing walk them. Records are only created and destroyed through the
// operations declared here (and channel/departure's disconnect, which uses them). A
// client that ends is marked STATE_GONE at once, so every walk passes over it, and it
// stays in its channel's list until the end of the pass: no walk meets freed memory.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include <unordered_map>
#include <vector>

#include "config/game_conf.h"
#include "config/settings.h"
#include "core/counters.h"
#include "core/log_budget.h"
#include "net/socket_table.h"

constexpr int FIELD_WIDTH = 12;
constexpr int FIELD_HEIGHT = 22;
constexpr int FIELD_SIZE = FIELD_WIDTH * FIELD_HEIGHT;

constexpr std::size_t NICK_MAX = 30;
constexpr std::size_t TEAM_MAX = 30;
constexpr std::size_t HOST_MAX = 30;
constexpr std::size_t VERSION_MAX = 10;
constexpr std::size_t CHANNEL_NAME_MAX = 15;
// A channel whose members were never told a count of watchers.
constexpr std::int64_t WATCHERS_NEVER_TOLD = INT64_MIN;

enum ClientState : std::uint8_t {
  STATE_LISTENER = 1,
  STATE_INIT = 2,
  STATE_TEAM = 3,
  STATE_CHANNEL = 4,
  STATE_GONE = 5,  // disconnected: unlinked and freed at the end of the pass
  STATE_WATCHING = 6,  // a watcher: follows a channel's game, is no member of it
};

enum PlayState : std::uint8_t { PLAY_NONE = 0, PLAY_ACTIVE = 1, PLAY_LOST = 2 };

enum GameState : std::uint8_t { GAME_STOPPED = 1, GAME_RUNNING = 2, GAME_PAUSED = 3 };

enum SuddenDeathPhase : std::int32_t { SD_OFF = 0, SD_WAITING = 1, SD_ADDING = 2 };

// Result of a handler that may end its own client: the caller must not touch a
// client that was Removed.
enum class Outcome { Kept, Removed };

struct Channel;
using Field = std::array<std::uint8_t, FIELD_SIZE>;

struct World;

// The records' own write access to the fields below that the counts and indexes depend
// on (a client's state, a channel's members and counts, the world's lists and
// indexes): defined in channel/records.cpp only, so every other unit reads those fields
// through their const accessors and changes them through the operations declared here.
class RecordsAccess;
// The unit test that plants faults in the counts and indexes for check_indexes to find.
class IndexFaults;

struct Client {
  // The connection: it lives and ends with the record (closed once its last output
  // is written).
  Socket socket;
  std::uint64_t address = 0;
  int port = 0;
  std::string nick;
  std::string team;
  std::string host;
  std::string version;
  int playernum = 0;
  Field field{};
  PlayState play_state = PLAY_NONE;
  int idle_left = 0;
  int login_left = -1;  // seconds left to finish the login (logging_in()); negative: no limit
  int level = 1;
  // The level last reported in the game in progress (0: none yet), for watchers who
  // arrive during the game.
  int game_level = 0;
  // Entries about this connection's refused or repeated input (client_log).
  LogBudget log_budget;

  // STATE_INIT when made; changed by set_client_state, mark_gone and link_listener.
  ClientState state() const { return state_; }
  bool is_player() const { return state_ == STATE_TEAM || state_ == STATE_CHANNEL; }
  // Not through its login yet: no login line, or no team statement after it. Such a
  // connection counts toward its address's cap and has `login_left` to finish.
  bool logging_in() const { return state_ == STATE_INIT || state_ == STATE_TEAM; }
  // A watcher (in its channel's watchers, never in its members), also once it is gone.
  bool is_watcher() const { return watcher_; }
  // The channel whose member list holds the record (link_client, unlink_client); null
  // for a listening record and one not linked.
  Channel* channel() const { return channel_; }

 private:
  friend class RecordsAccess;
  friend class IndexFaults;
  ClientState state_ = STATE_INIT;
  bool watcher_ = false;  // set by link_watcher
  Channel* channel_ = nullptr;
};

using MemberList = std::list<std::unique_ptr<Client>>;

// A channel: what game.conf describes (name, priority, maxplayers, topic, settings)
// and its live state.
struct Channel : ChannelConfig {
  GameState game_state = GAME_STOPPED;
  // When the game in progress started, moved on by each pause's length when it
  // resumes, and when a paused game was paused: the status page's time of play.
  std::time_t game_started = 0;
  std::time_t game_paused_at = 0;
  bool persistant = false;
  int sd_countdown = 0;
  SuddenDeathPhase sd_phase = SD_OFF;
  World* world = nullptr;  // the world that owns it

  // Newest first; changed by link_client and unlink_client only. The records are the
  // members' own (not const): a walk may change what they hold and end them.
  const MemberList& members() const { return members_; }
  // Watchers of its game, newest first; changed by link_watcher and the end of the
  // pass only. No members, so no walk over the members meets them; only the channel
  // writers that say so send to them. Gone ones stay until the end of the pass.
  const MemberList& watchers() const { return watchers_; }
  // The count line the members were last told, when, and whether a newer count waits
  // for its turn (channel/watchers).
  int watchers_told = 0;
  std::int64_t watchers_told_at_ms = WATCHERS_NEVER_TOLD;  // on the clock of now_millis
  bool watchers_count_due = false;
  bool watchers_count_queued = false;  // in the server's queue of lines that may go
  bool game_in_progress() const {
    return game_state == GAME_RUNNING || game_state == GAME_PAUSED;
  }

 private:
  friend class RecordsAccess;
  friend class IndexFaults;
  MemberList members_;
  // Members in STATE_TEAM or STATE_CHANNEL. Kept by link_client, unlink_client and
  // set_client_state, so admission and the listings never count a member list.
  int player_count_ = 0;
  // Members not gone; when it falls to 0 a channel that is not persistant is deleted.
  int member_count_ = 0;
  MemberList watchers_;
  int watcher_count_ = 0;  // watchers not gone
};

using ChannelList = std::list<std::unique_ptr<Channel>>;

// The channels with their members, the listening record and the indexes kept beside
// them, so a login costs no walk over every client or channel. One per server.
struct World {
  World(const ServerSettings& settings, Counters& counters)
      : settings(settings), counters(counters) {}
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // New channels take their settings from settings.channel_defaults.
  const ServerSettings& settings;
  // The server's counters, for what happens to members (time-outs, suppressed log
  // entries) where only the record is at hand.
  Counters& counters;

  // In the order admission and every listing walk them; changed by create_channel,
  // create_preset_channel and delete_channel only.
  const ChannelList& channels() const { return channels_; }
  // The listening records, newest first (link_listener).
  const MemberList& listeners() const { return listeners_; }
  // Members of any channel from this address still logging in (kept as an index).
  int count_logging_in_from(std::uint64_t address) const;
  int count_channels() const { return static_cast<int>(channels_.size()); }
  // Watchers not gone, every channel; constant time.
  int count_watchers() const { return watcher_total_; }
  // The channel at position n of `channels`, counting from 1; null past the end.
  Channel* channel_at(int n) const;
  // The channel whose name equals `name` without regard to case.
  Channel* find_channel(std::string_view name) const;
  // True when a player other than `except` (in any channel) bears `nick`, compared
  // without regard to letter case; constant time.
  bool nick_taken(std::string_view nick, const Client* except) const;
  // True when some channel's name equals `name` without regard to case; constant time.
  bool channel_name_taken(std::string_view name) const;
  // The lowest number n >= `first` such that no channel is named prefix followed by n
  // ("%s%d"), without regard to case. Numbers below the lowest one ever handed back
  // that a deleted channel freed are remembered, so a run of creations costs no walk
  // over the taken numbers.
  int lowest_free_channel_number(std::string_view prefix, int first);
  // The indexes and counts recomputed from the lists: empty when every one agrees,
  // else what disagrees first. The unit tests' teardown and every fuzz input call it.
  std::string check_indexes() const;

  // Appends a new channel with the defaults; the name is cut to 15 characters.
  Channel& create_channel(std::string_view name);
  // A preset channel from game.conf: persistant, put at the front of `channels`.
  Channel& create_preset_channel(std::string_view name);
  // Puts the listening record at the head of `listeners`, in STATE_LISTENER.
  Client& link_listener(std::unique_ptr<Client> client);
  // End of the pass: the gone clients leave their channels' lists and are freed (their
  // sockets closed), then the deleted channels are freed.
  void free_departed_clients();

  using NameCounts = std::unordered_map<std::string, int>;  // lower-case name: holders

 private:
  friend class RecordsAccess;
  friend class IndexFaults;
  struct NumberHint {
    int first = 0;
    int lowest_maybe_free = 0;  // every number from `first` up to it is taken
  };

  std::unique_ptr<Channel> new_channel(std::string_view name);

  ChannelList channels_;
  MemberList listeners_;
  // Indexes, kept by the operations here and below.
  NameCounts player_nicks_;   // every player of every channel
  NameCounts channel_names_;  // every channel
  std::unordered_map<std::string, NumberHint> number_hints_;  // by lower-case prefix
  std::unordered_map<std::uint64_t, int> logging_in_by_address_;
  std::vector<Client*> departed_;  // gone, still in their channels' lists
  ChannelList deleted_;            // out of `channels`, freed at the end of the pass
  int watcher_total_ = 0;
};

// The record behind a socket of the world's table, or null.
Client* client_of(SocketTable& table, int fd);
// The number of players (members in STATE_TEAM or STATE_CHANNEL); constant time.
int count_players(const Channel& channel);
// The number of members not gone (logging in, stating a team or in the channel).
int count_members(const Channel& channel);
// The number of the channel's watchers not gone; constant time.
int count_watchers(const Channel& channel);
Client* find_player(const Channel& channel, int playernum);

// Changes a linked client's state. Every change of a channel member's state goes
// through here, so the channel's player count and the nickname index stay true.
// STATE_GONE is final and only set by mark_gone.
void set_client_state(Client& client, ClientState state);
// The client is gone: out of every count and index and no longer behind its socket;
// its record stays in the member list until the end of the pass. Its channel is
// deleted when no member is left and it is not persistant.
void mark_gone(Client& client);

// Puts the client at the head of the member list and sets its channel.
Client& link_client(Channel& channel, std::unique_ptr<Client> client);
// Takes the client out of the member list and hands back ownership (null when it
// was not there); its channel is cleared.
std::unique_ptr<Client> unlink_client(Channel& channel, Client& client);
// Puts a watcher at the head of the channel's watchers, in STATE_WATCHING; counted in
// the channel's and the world's watcher counts, in no member count or index.
Client& link_watcher(Channel& channel, std::unique_ptr<Client> watcher);
// Takes the channel out of its world's list (its name free at once); the channel and
// its gone members are freed at the end of the pass. Its watchers are cut off with
// EndReason::ChannelClosed and marked gone.
void delete_channel(Channel& channel);
// Deletes the channel when no member is left in it and it is not persistant.
void delete_channel_if_left(Channel& channel);

// The channel's writers: every message to many members of a channel goes through one
// of them, so who hears what is decided here. "All members" are the members in
// STATE_CHANNEL (those who hear the channel's messages); a member still logging in or
// stating its team hears nothing. Each visits newest first and counts one relayed
// message per member it calls `send` for.
inline bool hears_channel(const Client& member) { return member.state() == STATE_CHANNEL; }
// A member of the game in progress who has not lost.
inline bool plays_game(const Client& member) {
  return member.state() == STATE_CHANNEL && member.play_state == PLAY_ACTIVE;
}

// Every member who hears the channel, without sending: the listings and the searches.
template <typename Visit>
void for_all_members(const Channel& channel, Visit visit) {
  for (const auto& member : channel.members()) {
    if (hears_channel(*member)) visit(*member);
  }
}

// Calls `send` for every member of the channel.
template <typename Send>
void to_all_members(const Channel& channel, Send send) {
  std::uint64_t& relayed = channel.world->counters.messages_relayed;
  for (const auto& member : channel.members()) {
    if (hears_channel(*member)) {
      send(*member);
      ++relayed;
    }
  }
}

// The same for every member of the channel but `except` (may be null).
template <typename Send>
void to_members_but(const Channel& channel, const Client* except, Send send) {
  std::uint64_t& relayed = channel.world->counters.messages_relayed;
  for (const auto& member : channel.members()) {
    if (member.get() != except && hears_channel(*member)) {
      send(*member);
      ++relayed;
    }
  }
}

// The same for every member of the sender's channel but the sender.
template <typename Send>
void to_other_members(const Client& sender, Send send) {
  to_members_but(*sender.channel(), &sender, send);
}

// The same for every member still playing the game, but `except` (may be null).
template <typename Send>
void to_playing_members(const Channel& channel, const Client* except, Send send) {
  std::uint64_t& relayed = channel.world->counters.messages_relayed;
  for (const auto& member : channel.members()) {
    if (member.get() != except && plays_game(*member)) {
      send(*member);
      ++relayed;
    }
  }
}

// The same for every player of the channel (STATE_TEAM too): what concerns a player
// number, which a member stating its team already holds.
template <typename Send>
void to_players(const Channel& channel, Send send) {
  std::uint64_t& relayed = channel.world->counters.messages_relayed;
  for (const auto& member : channel.members()) {
    if (member->is_player()) {
      send(*member);
      ++relayed;
    }
  }
}

// Calls `send` for every watcher of the channel (after the members: a watcher's
// messages keep the order the members hear them in).
template <typename Send>
void to_watchers(const Channel& channel, Send send) {
  std::uint64_t& relayed = channel.world->counters.messages_relayed;
  for (const auto& watcher : channel.watchers()) {
    if (watcher->state() == STATE_WATCHING) {
      send(*watcher);
      ++relayed;
    }
  }
}

// The channel-wide messages, which the watchers hear too: every member who hears the
// channel, then every watcher. Only for a `send` that writes one message to the
// visited record's socket; a walk that does more per member (a start, the end of a
// game, an introduction) uses the members' writer and `to_watchers` for what the
// watchers get.
template <typename Send>
void to_channel(const Channel& channel, Send send) {
  to_all_members(channel, send);
  to_watchers(channel, send);
}

// The same for every member but `except` (may be null), then every watcher.
template <typename Send>
void to_channel_but(const Channel& channel, const Client* except, Send send) {
  to_members_but(channel, except, send);
  to_watchers(channel, send);
}

// The same for every member of the sender's channel but the sender, then every watcher.
template <typename Send>
void to_channel_but_sender(const Client& sender, Send send) {
  to_channel_but(*sender.channel(), &sender, send);
}

// The chanop rule: no player of the client's channel has a lower number.
bool is_chanop(const Client& client);
// Lowest number 1..maxplayers that no player of the channel other than `except`
// holds; 0 when there is none.
int lowest_free_playernum(const Channel& channel, const Client* except);
