// The global lists and their operations. Indexes by descriptor, by player nickname and
// by channel name, and each channel's player count, are kept up to date by the
// operations here, so a login costs no walk over every client or channel; every walk
// that is visible on the wire still follows the lists in their order.
#include "channel/records.h"

#include <charconv>
#include <unordered_map>
#include <vector>

#include "core/text.h"

ChannelList channel_list;
MemberList listener_list;

namespace {

std::vector<Client*> by_fd;
std::vector<std::unique_ptr<Client>> departed;

// Keys are the names in lower case, so a lookup is the same comparison as
// same_text_ignoring_case; values count the holders.
using NameCounts = std::unordered_map<std::string, int>;
NameCounts player_nicks;   // every player of every channel
NameCounts channel_names;  // every channel

struct NumberHint {
  int first = 0;
  int lowest_maybe_free = 0;  // every number from `first` up to it is taken
};
std::unordered_map<std::string, NumberHint> number_hints;  // by lower-case prefix

// Members still in STATE_INIT, by address: the per-address cap on connections that
// have not logged in is checked on every accept.
std::unordered_map<std::uint64_t, int> logging_in_by_address;

void count_logging_in(const Client& client) { ++logging_in_by_address[client.address]; }

void uncount_logging_in(const Client& client) {
  const auto it = logging_in_by_address.find(client.address);
  if (it != logging_in_by_address.end() && --it->second <= 0) logging_in_by_address.erase(it);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

void count_name(NameCounts& names, std::string_view name) { ++names[lowered(name)]; }

void uncount_name(NameCounts& names, std::string_view name) {
  const auto it = names.find(lowered(name));
  if (it != names.end() && --it->second <= 0) names.erase(it);
}

void count_player(Channel& channel, const Client& client) {
  ++channel.player_count;
  count_name(player_nicks, client.nick);
}

void uncount_player(Channel& channel, const Client& client) {
  --channel.player_count;
  uncount_name(player_nicks, client.nick);
}

// A deleted channel whose name is prefix and a number frees that number.
void note_name_freed(std::string_view name) {
  const std::string low = lowered(name);
  for (auto& [prefix, hint] : number_hints) {
    if (low.size() <= prefix.size() || low.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view digits = std::string_view(low).substr(prefix.size());
    if (digits.front() < '1' || digits.front() > '9') continue;  // "%d" writes no sign or 0
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) continue;
    if (number >= hint.first && number < hint.lowest_maybe_free) hint.lowest_maybe_free = number;
  }
}

void index_client(Client& client) {
  if (client.fd < 0) return;
  if (static_cast<std::size_t>(client.fd) >= by_fd.size()) by_fd.resize(client.fd + 1, nullptr);
  by_fd[client.fd] = &client;
}

void unindex_client(const Client& client) {
  if (client.fd >= 0 && static_cast<std::size_t>(client.fd) < by_fd.size() &&
      by_fd[client.fd] == &client) {
    by_fd[client.fd] = nullptr;
  }
}

std::unique_ptr<Channel> new_channel(std::string_view name) {
  auto channel = std::make_unique<Channel>();
  channel->name.assign(name.substr(0, CHANNEL_NAME_MAX));
  channel->settings = server_settings.channel_defaults;
  count_name(channel_names, channel->name);
  return channel;
}

}  // namespace

void reset_world() {
  channel_list.clear();
  listener_list.clear();
  by_fd.clear();
  departed.clear();
  player_nicks.clear();
  channel_names.clear();
  number_hints.clear();
  logging_in_by_address.clear();
}

void park_departed(std::unique_ptr<Client> client) {
  if (client) departed.push_back(std::move(client));
}

void free_departed_clients() { departed.clear(); }

Client* find_client_by_fd(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= by_fd.size()) return nullptr;
  return by_fd[fd];
}

int count_players(const Channel& channel) { return channel.player_count; }

int count_logging_in_from(std::uint64_t address) {
  const auto it = logging_in_by_address.find(address);
  return it == logging_in_by_address.end() ? 0 : it->second;
}

void set_client_state(Client& client, ClientState state) {
  const bool was_player = client.is_player();
  const bool was_logging_in = client.state == STATE_INIT;
  client.state = state;
  if (client.channel == nullptr) return;
  if (was_logging_in != (state == STATE_INIT)) {
    if (was_logging_in) {
      uncount_logging_in(client);
    } else {
      count_logging_in(client);
    }
  }
  if (was_player == client.is_player()) return;
  if (was_player) {
    uncount_player(*client.channel, client);
  } else {
    count_player(*client.channel, client);
  }
}

bool nick_taken(std::string_view nick, const Client* except) {
  const auto it = player_nicks.find(lowered(nick));
  if (it == player_nicks.end()) return false;
  const bool except_holds = except != nullptr && except->channel != nullptr &&
                            except->is_player() && same_text_ignoring_case(except->nick, nick);
  return it->second > (except_holds ? 1 : 0);
}

bool channel_name_taken(std::string_view name) {
  return channel_names.count(lowered(name)) != 0;
}

int lowest_free_channel_number(std::string_view prefix, int first) {
  NumberHint& hint = number_hints[lowered(prefix)];
  if (hint.first != first) hint = NumberHint{first, first};
  std::string name(prefix);
  int number = hint.lowest_maybe_free;
  for (;; ++number) {
    name.resize(prefix.size());
    name += std::to_string(number);
    if (!channel_name_taken(name)) break;
  }
  hint.lowest_maybe_free = number;
  return number;
}

Client* find_player(const Channel& channel, int playernum) {
  for (const auto& member : channel.members) {
    if (member->is_player() && member->playernum == playernum) return member.get();
  }
  return nullptr;
}

int count_channels() { return static_cast<int>(channel_list.size()); }

Channel* channel_at(int n) {
  if (n < 1) return nullptr;
  for (const auto& channel : channel_list) {
    if (--n == 0) return channel.get();
  }
  return nullptr;
}

Channel* find_channel(std::string_view name) {
  for (const auto& channel : channel_list) {
    if (same_text_ignoring_case(channel->name, name)) return channel.get();
  }
  return nullptr;
}

Client& link_client(Channel& channel, std::unique_ptr<Client> client) {
  client->channel = &channel;
  index_client(*client);
  if (client->is_player()) count_player(channel, *client);
  if (client->state == STATE_INIT) count_logging_in(*client);
  channel.members.push_front(std::move(client));
  return *channel.members.front();
}

Client& link_listener(std::unique_ptr<Client> client) {
  client->channel = nullptr;
  index_client(*client);
  listener_list.push_front(std::move(client));
  return *listener_list.front();
}

std::unique_ptr<Client> unlink_client(Channel& channel, Client& client) {
  for (auto it = channel.members.begin(); it != channel.members.end(); ++it) {
    if (it->get() != &client) continue;
    std::unique_ptr<Client> owned = std::move(*it);
    channel.members.erase(it);
    if (owned->is_player()) uncount_player(channel, *owned);
    if (owned->state == STATE_INIT) uncount_logging_in(*owned);
    owned->channel = nullptr;
    unindex_client(*owned);
    return owned;
  }
  return nullptr;
}

Channel& create_channel(std::string_view name) {
  channel_list.push_back(new_channel(name));
  return *channel_list.back();
}

Channel& create_preset_channel(std::string_view name) {
  auto channel = new_channel(name);
  channel->persistant = true;
  channel_list.push_front(std::move(channel));
  return *channel_list.front();
}

void delete_channel(Channel& channel) {
  for (const auto& member : channel.members) {
    unindex_client(*member);
    if (member->is_player()) uncount_player(channel, *member);
    if (member->state == STATE_INIT) uncount_logging_in(*member);
  }
  for (auto it = channel_list.begin(); it != channel_list.end(); ++it) {
    if (it->get() == &channel) {
      uncount_name(channel_names, channel.name);
      note_name_freed(channel.name);
      channel_list.erase(it);
      return;
    }
  }
}

bool is_chanop(const Client& client) {
  if (client.channel == nullptr) return false;
  for (const auto& member : client.channel->members) {
    if (member.get() != &client && member->is_player() && member->playernum < client.playernum) {
      return false;
    }
  }
  return true;
}

int lowest_free_playernum(const Channel& channel, const Client* except) {
  for (int n = 1; n <= channel.maxplayers; ++n) {
    bool held = false;
    for (const auto& member : channel.members) {
      if (member.get() != except && member->is_player() && member->playernum == n) {
        held = true;
        break;
      }
    }
    if (!held) return n;
  }
  return 0;
}
