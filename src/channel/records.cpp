// The world and its operations. Indexes by player nickname and by channel name, and each channel's
// player count, are kept up to date by the operations here, so a login costs no walk over every
// client or channel; every walk that is visible on the wire still follows the lists in their order.
#include "channel/records.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "net/send.h"

// The one place that reaches the fields the records keep; only this unit defines it.
class RecordsAccess {
 public:
  // Each non-const accessor hands back a reference, so the functions below assign, increment and
  // splice the private fields in place; the const overloads return the count by value.
  static ClientState& state(Client& client) { return client.state_; }
  static Channel*& channel(Client& client) { return client.channel_; }
  static MemberList& members(Channel& channel) { return channel.members_; }
  static int& player_count(Channel& channel) { return channel.player_count_; }
  static int& member_count(Channel& channel) { return channel.member_count_; }
  static MemberList& watchers(Channel& channel) { return channel.watchers_; }
  static int& watcher_count(Channel& channel) { return channel.watcher_count_; }
  static int watcher_count(const Channel& channel) { return channel.watcher_count_; }
  static bool& watcher(Client& client) { return client.watcher_; }
  static int& watcher_total(World& world) { return world.watcher_total_; }
  static int player_count(const Channel& channel) { return channel.player_count_; }
  static int member_count(const Channel& channel) { return channel.member_count_; }
  static ChannelList& channels(World& world) { return world.channels_; }
  static ChannelList& deleted(World& world) { return world.deleted_; }
  static std::vector<Client*>& departed(World& world) { return world.departed_; }
  static World::NameCounts& player_nicks(World& world) { return world.player_nicks_; }
  static World::NameCounts& channel_names(World& world) { return world.channel_names_; }
  static auto& number_hints(World& world) { return world.number_hints_; }
  static auto& logging_in_by_address(World& world) { return world.logging_in_by_address_; }
};

namespace {

using Access = RecordsAccess;

// Indexing starts a missing address at 0, so the first login from it makes the entry 1. The
// address must stay as it is until uncount_logging_in, which looks up the same key.
void count_logging_in(World& world, const Client& client) {
  ++Access::logging_in_by_address(world)[client.address];
}

// An entry goes when its count reaches 0, because check_indexes compares whole maps and a leftover
// zero would count as a difference. An address that is not in the map is ignored.
void uncount_logging_in(World& world, const Client& client) {
  auto& counts = Access::logging_in_by_address(world);
  const auto it = counts.find(client.address);
  if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

// The index counts holders instead of keeping a set: "Bob" and "bob" share one key with count 2,
// so when one goes the name is still held.
void count_name(World::NameCounts& names, std::string_view name) { ++names[ascii_lowered(name)]; }

// Erasing at 0 matters here: channel_name_taken tests only whether the key is present, so a
// leftover zero would keep a name taken.
void uncount_name(World::NameCounts& names, std::string_view name) {
  const auto it = names.find(ascii_lowered(name));
  if (it != names.end() && --it->second <= 0) names.erase(it);
}

// The key comes from the nickname at this moment. A nickname changed between here and
// uncount_player would leave the old key behind.
void count_player(Channel& channel, const Client& client) {
  ++Access::player_count(channel);
  count_name(Access::player_nicks(*channel.world), client.nick);
}

void uncount_player(Channel& channel, const Client& client) {
  --Access::player_count(channel);
  uncount_name(Access::player_nicks(*channel.world), client.nick);
}

// The socket table learns who stands behind each of its sockets.
void own_socket(Client& client, Client* owner) {
  // A socket that belongs to no table has no owner entry to set and is skipped. A null owner
  // clears the entry.
  if (SocketTable* table = client.socket.table()) table->set_owner(client.socket.fd(), owner);
}

// A deleted channel whose name is prefix and a number frees that number.
void note_name_freed(World& world, std::string_view name) {
  // Lowers the starting point kept by lowest_free_channel_number. With prefix "room", first 1 and
  // hint 5, deleting "Room3" gives digits "3" and moves the hint to 3; deleting "room7" leaves it
  // at 5.
  const std::string low = ascii_lowered(name);
  for (auto& [prefix, hint] : Access::number_hints(world)) {
    // The name must be longer than the prefix, which also means that digits below has a front
    // character to read.
    if (low.size() <= prefix.size() || low.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view digits = std::string_view(low).substr(prefix.size());
    if (digits.front() < '1' || digits.front() > '9') continue;  // "%d" writes no sign or 0
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too large for int, or one with other text after it such as "3x", is no name the
    // search could build, so it frees nothing.
    if (error != std::errc{} || end != digits.data() + digits.size()) continue;
    if (number >= hint.first && number < hint.lowest_maybe_free) hint.lowest_maybe_free = number;
  }
}

}  // namespace

std::unique_ptr<Channel> World::new_channel(std::string_view name) {
  auto channel = std::make_unique<Channel>();
  // The name is cut before it is counted, so the index key matches the name that delete_channel
  // later uncounts.
  channel->name.assign(name.substr(0, CHANNEL_NAME_MAX));
  channel->settings = settings.channel_defaults;
  channel->world = this;
  count_name(channel_names_, channel->name);
  return channel;
}

namespace {

// Frees a gone watcher: it leaves its channel's watchers.
void unlink_watcher(Channel& channel, const Client& watcher) {
  // Touches no count, since mark_gone has already taken the watcher out of them. Erasing destroys
  // the record and invalidates the iterator, hence the immediate return.
  MemberList& watchers = Access::watchers(channel);
  for (auto it = watchers.begin(); it != watchers.end(); ++it) {
    if (it->get() == &watcher) {
      watchers.erase(it);
      return;
    }
  }
}

}  // namespace

void World::free_departed_clients() {
  for (Client* client : departed_) {
    if (client->channel() == nullptr) continue;
    if (client->is_watcher()) {
      unlink_watcher(*client->channel(), *client);  // freed here
    } else {
      // The returned owner is discarded, which destroys the record. Its state is STATE_GONE, so
      // unlink_client lowers no count a second time.
      unlink_client(*client->channel(), *client);  // freed here
    }
  }
  // The pointers in the list refer to freed records by now. Deleted channels go last because the
  // loop above still reaches a departed client's channel, which may itself be in deleted_.
  departed_.clear();
  deleted_.clear();
}

Client* client_of(SocketTable& table, int fd) { return static_cast<Client*>(table.owner(fd)); }

int count_players(const Channel& channel) { return Access::player_count(channel); }

int count_members(const Channel& channel) { return Access::member_count(channel); }

int count_watchers(const Channel& channel) { return Access::watcher_count(channel); }

int World::count_logging_in_from(std::uint64_t address) const {
  // Uses find, not indexing, so a question about an unknown address answers 0 without adding an
  // entry.
  const auto it = logging_in_by_address_.find(address);
  return it == logging_in_by_address_.end() ? 0 : it->second;
}

namespace {

// The counts and indexes follow a change of state.
void change_state(Client& client, ClientState state) {
  // Both properties are read before the state changes and compared afterwards. STATE_INIT to
  // STATE_TEAM adds a player and keeps the login count; STATE_TEAM to STATE_CHANNEL ends the login
  // and keeps the player; STATE_TEAM to STATE_GONE lowers both.
  const bool was_player = client.is_player();
  const bool was_logging_in = client.logging_in();
  Access::state(client) = state;
  // A record without a channel is in no count yet; link_client counts it later from the state it
  // holds then.
  if (client.channel() == nullptr) return;
  World& world = *client.channel()->world;
  if (was_logging_in != client.logging_in()) {
    if (was_logging_in) {
      uncount_logging_in(world, client);
    } else {
      count_logging_in(world, client);
    }
  }
  if (was_player == client.is_player()) return;
  if (was_player) {
    uncount_player(*client.channel(), client);
  } else {
    count_player(*client.channel(), client);
  }
}

}  // namespace

void set_client_state(Client& client, ClientState state) {
  // Reviving a gone record would count it again while it still waits in departed_ to be freed.
  if (client.state() == STATE_GONE || state == STATE_GONE) return;
  change_state(client, state);
}

void mark_gone(Client& client) {
  // A second call stops here, so the counts fall once and the record enters departed_ once.
  if (client.state() == STATE_GONE) return;
  change_state(client, STATE_GONE);
  own_socket(client, nullptr);
  Channel* channel = client.channel();
  if (channel == nullptr) return;
  if (client.is_watcher()) {
    // A watcher keeps no channel alive and leaves none behind.
    --Access::watcher_count(*channel);
    --Access::watcher_total(*channel->world);
    Access::departed(*channel->world).push_back(&client);
    // Returning before delete_channel_if_left also keeps delete_channel, which marks its watchers
    // gone, from being entered again.
    return;
  }
  // The count must fall before the check below: the last member takes it from 1 to 0, and that is
  // what deletes a channel that is not persistant.
  --Access::member_count(*channel);
  Access::departed(*channel->world).push_back(&client);
  delete_channel_if_left(*channel);
}

bool World::nick_taken(std::string_view nick, const Client* except) const {
  const auto it = player_nicks_.find(ascii_lowered(nick));
  if (it == player_nicks_.end()) return false;
  // The excepted client's own entry is discounted only if it is really in the index under this
  // name. If it alone holds "bob", 1 > 1 is false; with a second holder, 2 > 1 is true.
  const bool except_holds = except != nullptr && except->channel() != nullptr &&
                            except->is_player() && same_text_ignoring_case(except->nick, nick);
  return it->second > (except_holds ? 1 : 0);
}

bool World::channel_name_taken(std::string_view name) const {
  return channel_names_.count(ascii_lowered(name)) != 0;
}

int World::lowest_free_channel_number(std::string_view prefix, int first) {
  NumberHint& hint = number_hints_[ascii_lowered(prefix)];
  // The hint only holds for the `first` it was built with, so another value, or a new prefix,
  // restarts the search there.
  if (hint.first != first) hint = NumberHint{first, first};
  std::string name(prefix);
  int number = hint.lowest_maybe_free;
  for (;; ++number) {
    // Cuts the name back to the bare prefix before the next number is added.
    name.resize(prefix.size());
    name += std::to_string(number);
    if (!channel_name_taken(name)) break;
  }
  // With "room1" and "room2" taken and first 1, the search stops at 3 and stores it. Nothing is
  // reserved: until a channel of that name exists, the next call gives 3 again.
  hint.lowest_maybe_free = number;
  return number;
}

Client* find_player(const Channel& channel, int playernum) {
  for (const auto& member : channel.members()) {
    // The player test passes over gone members, which stay in the list and still carry their
    // number.
    if (member->is_player() && member->playernum == playernum) return member.get();
  }
  return nullptr;
}

Channel* World::channel_at(int n) const {
  if (n < 1) return nullptr;
  for (const auto& channel : channels_) {
    if (--n == 0) return channel.get();
  }
  return nullptr;
}

Channel* World::find_channel(std::string_view name) const {
  // The name index holds counts, not channels, so this walks the list; the first match in list
  // order wins.
  for (const auto& channel : channels_) {
    if (same_text_ignoring_case(channel->name, name)) return channel.get();
  }
  return nullptr;
}

Client& link_client(Channel& channel, std::unique_ptr<Client> client) {
  Access::channel(*client) = &channel;
  // Ownership is entered and the counts are taken before the move below empties `client`. They
  // rely on the state, nickname and address it already has, so these must be set before linking.
  own_socket(*client, client.get());
  if (client->is_player()) count_player(channel, *client);
  if (client->logging_in()) count_logging_in(*channel.world, *client);
  if (client->state() != STATE_GONE) ++Access::member_count(channel);
  MemberList& members = Access::members(channel);
  members.push_front(std::move(client));
  return *members.front();
}

Client& link_watcher(Channel& channel, std::unique_ptr<Client> watcher) {
  Access::channel(*watcher) = &channel;
  Access::watcher(*watcher) = true;
  // Written directly, not through change_state: the channel is already set, so leaving STATE_INIT
  // that way would uncount a login that was never counted for this record.
  Access::state(*watcher) = STATE_WATCHING;
  own_socket(*watcher, watcher.get());
  ++Access::watcher_count(channel);
  ++Access::watcher_total(*channel.world);
  MemberList& watchers = Access::watchers(channel);
  watchers.push_front(std::move(watcher));
  return *watchers.front();
}

Client& World::link_listener(std::unique_ptr<Client> client) {
  Access::channel(*client) = nullptr;
  Access::state(*client) = STATE_LISTENER;
  own_socket(*client, client.get());
  listeners_.push_front(std::move(client));
  return *listeners_.front();
}

std::unique_ptr<Client> unlink_client(Channel& channel, Client& client) {
  MemberList& members = Access::members(channel);
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->get() != &client) continue;
    // The pointer is moved out before the node is erased, so the record outlives its place in the
    // list. An emptied channel is not deleted here.
    std::unique_ptr<Client> owned = std::move(*it);
    members.erase(it);
    if (owned->is_player()) uncount_player(channel, *owned);
    if (owned->logging_in()) uncount_logging_in(*channel.world, *owned);
    if (owned->state() != STATE_GONE) --Access::member_count(channel);
    Access::channel(*owned) = nullptr;
    own_socket(*owned, nullptr);
    return owned;
  }
  return nullptr;
}

Channel& World::create_channel(std::string_view name) {
  channels_.push_back(new_channel(name));
  return *channels_.back();
}

Channel& World::create_preset_channel(std::string_view name) {
  auto channel = new_channel(name);
  channel->persistant = true;
  channels_.push_front(std::move(channel));
  return *channels_.front();
}

void delete_channel(Channel& channel) {
  World& world = *channel.world;
  ChannelList& channels = Access::channels(world);
  const auto it = std::find_if(channels.begin(), channels.end(),
                               [&](const auto& held) { return held.get() == &channel; });
  if (it == channels.end()) return;  // deleted before
  for (const auto& member : channel.members()) {
    own_socket(*member, nullptr);
    if (member->is_player()) uncount_player(channel, *member);
    if (member->logging_in()) uncount_logging_in(world, *member);
  }
  // Nothing is left to watch: each watcher hears why, and is gone.
  for (const auto& watcher : channel.watchers()) {
    if (watcher->state() == STATE_GONE) continue;
    kill_socket(watcher->socket, EndReason::ChannelClosed);
    // The watcher stays in the list being walked until the end of the pass, so the iterator
    // remains valid.
    mark_gone(*watcher);
  }
  uncount_name(Access::channel_names(world), channel.name);
  // The hint may drop although another channel still bears the name; the search tests each number
  // again, so this costs only an extra step.
  note_name_freed(world, channel.name);
  // Moved, not freed: a walk may still stand on the channel or its members.
  ChannelList& deleted = Access::deleted(world);
  // Splicing relinks the list node without moving the Channel, so pointers and references to it
  // stay valid.
  deleted.splice(deleted.end(), channels, it);
}

void delete_channel_if_left(Channel& channel) {
  if (count_members(channel) == 0 && !channel.persistant) delete_channel(channel);
}

bool is_chanop(const Client& client) {
  if (client.channel() == nullptr) return false;
  for (const auto& member : client.channel()->members()) {
    // Members in STATE_TEAM count too, since they already hold a number. With players 2 and 3,
    // player 2 is the chanop.
    if (member.get() != &client && member->is_player() && member->playernum < client.playernum) {
      return false;
    }
  }
  return true;
}

int lowest_free_playernum(const Channel& channel, const Client* except) {
  // With maxplayers 6 and numbers 1, 2 and 4 held, the answer is 3. Passing the client itself as
  // `except` lets it keep its own number.
  for (int n = 1; n <= channel.maxplayers; ++n) {
    bool held = false;
    for (const auto& member : channel.members()) {
      if (member.get() != except && member->is_player() && member->playernum == n) {
        held = true;
        break;
      }
    }
    if (!held) return n;
  }
  return 0;
}

std::string World::check_indexes() const {
  NameCounts nicks;
  NameCounts names;
  std::unordered_map<std::uint64_t, int> logging_in;
  int watchers_everywhere = 0;
  for (const auto& channel : channels_) {
    int watching = 0;
    for (const auto& watcher : channel->watchers()) {
      if (watcher->channel() != channel.get() || !watcher->is_watcher()) {
        return "#" + channel->name + ": a watcher of another channel";
      }
      if (watcher->state() == STATE_WATCHING) ++watching;
    }
    // The leading :: is needed because World::count_watchers, which takes no channel, hides the
    // free function inside this member.
    if (watching != ::count_watchers(*channel)) return "#" + channel->name + ": watcher count";
    watchers_everywhere += watching;
    int players = 0;
    int members = 0;
    for (const auto& member : channel->members()) {
      if (member->channel() != channel.get()) {
        return "#" + channel->name + ": a member of another channel";
      }
      // Gone members stay listed until the end of the pass but have left the counts, so the
      // recount leaves them out as well.
      if (member->state() == STATE_GONE) continue;
      ++members;
      if (member->is_player()) {
        ++players;
        count_name(nicks, member->nick);
      }
      if (member->logging_in()) ++logging_in[member->address];
    }
    if (players != count_players(*channel)) return "#" + channel->name + ": player count";
    if (members != count_members(*channel)) return "#" + channel->name + ": member count";
    if (channel->world != this) return "#" + channel->name + ": world";
    count_name(names, channel->name);
  }
  if (watchers_everywhere != watcher_total_) return "watcher total";
  // Map equality compares keys and counts, so a missing name, a stale one and a wrong number of
  // holders all show up here.
  if (nicks != player_nicks_) return "nickname index";
  if (names != channel_names_) return "channel name index";
  if (logging_in != logging_in_by_address_) return "logging-in index";
  for (const Client* client : departed_) {
    if (client->state() != STATE_GONE) return client->nick + ": departed but not gone";
  }
  return {};
}
