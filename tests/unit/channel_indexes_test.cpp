// The indexes the records keep instead of walking every client or channel: each
// channel's player count, the nickname index behind the uniqueness check, and the
// free default channel name. Each is checked against a plain walk of the lists after
// every step of joins, departures, state changes, /join moves and /move.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <utility>

#include "channel/departure.h"
#include "config/settings.h"
#include "core/text.h"
#include "login/admission.h"
#include "unit/fixture.h"

// Reaches behind the records' back to plant the faults that check_indexes must find;
// outside channel/records nothing else can write these fields.
class IndexFaults {
 public:
  static ClientState& state(Client& client) { return client.state_; }
  static Channel*& channel(Client& client) { return client.channel_; }
  static int& player_count(Channel& channel) { return channel.player_count_; }
  static int& member_count(Channel& channel) { return channel.member_count_; }
  static World::NameCounts& player_nicks(World& world) { return world.player_nicks_; }
  static World::NameCounts& channel_names(World& world) { return world.channel_names_; }
  static auto& logging_in(World& world) { return world.logging_in_by_address_; }
};

namespace {

// What other units are handed of the kept fields is read-only, even from a record they
// may otherwise change: the lists and the state change only through the records.
static_assert(std::is_same_v<decltype(std::declval<Client&>().state()), ClientState>);
static_assert(std::is_same_v<decltype(std::declval<Channel&>().members()), const MemberList&>);
static_assert(std::is_same_v<decltype(std::declval<World&>().channels()), const ChannelList&>);
static_assert(std::is_same_v<decltype(std::declval<World&>().listeners()), const MemberList&>);

class ChannelIndexesTest : public ServerStateTest {
 protected:
  // What the walks used to answer.
  static int walked_players(const Channel& channel) {
    int n = 0;
    for (const auto& member : channel.members()) n += member->is_player() ? 1 : 0;
    return n;
  }
  bool walked_nick_taken(std::string_view nick) {
    for (const auto& channel : server.world.channels()) {
      for (const auto& member : channel->members()) {
        if (member->is_player() && same_text_ignoring_case(member->nick, nick)) return true;
      }
    }
    return false;
  }

  int walked_logging_in(std::uint64_t address) {
    int n = 0;
    for (const auto& channel : server.world.channels()) {
      for (const auto& member : channel->members()) {
        n += (member->state() == STATE_INIT || member->state() == STATE_TEAM) &&
                     member->address == address
                 ? 1
                 : 0;
      }
    }
    return n;
  }

  // Every channel's count and every name asked about agree with the walks.
  void expect_indexes_true(const std::string& step) {
    for (const std::uint64_t address : {0ULL, 0x7f000001ULL}) {
      EXPECT_EQ(server.world.count_logging_in_from(address), walked_logging_in(address))
          << step << ": logging in from " << address;
    }
    for (const auto& channel : server.world.channels()) {
      EXPECT_EQ(count_players(*channel), walked_players(*channel))
          << step << ": #" << channel->name;
    }
    for (const char* nick : {"alice", "ALICE", "Bob", "carol", "dave", "erin", "nobody"}) {
      EXPECT_EQ(server.world.nick_taken(nick, nullptr), walked_nick_taken(nick)) << step << ": " << nick;
    }
  }
};

TEST_F(ChannelIndexesTest, CountsAndNicknamesStayTrueThroughJoinsMovesAndDepartures) {
  server.settings.maxchannels = 10;
  Channel& lobby = channel("lobby");
  Channel& other = channel("other");
  Client& alice = member(lobby, "Alice", 1);
  Client& bob = member(lobby, "bob", 2, {.state = STATE_TEAM});
  Client& carol = member(lobby, "carol", 3, {.state = STATE_INIT});  // not a player yet
  member(other, "dave", 1);
  expect_indexes_true("linked");
  EXPECT_EQ(count_players(lobby), 2);
  EXPECT_FALSE(server.world.nick_taken("CAROL", nullptr));

  set_client_state(carol, STATE_TEAM);
  expect_indexes_true("carol logged in");
  EXPECT_TRUE(server.world.nick_taken("CAROL", nullptr));
  EXPECT_FALSE(server.world.nick_taken("carol", &carol)) << "a player does not collide with itself";
  EXPECT_TRUE(server.world.nick_taken("alice", &carol));

  set_client_state(bob, STATE_CHANNEL);  // a player either way: no change
  expect_indexes_true("bob's team stated");
  EXPECT_EQ(count_players(lobby), 3);

  run(alice, "/move 1 5");
  expect_indexes_true("/move");
  EXPECT_EQ(count_players(lobby), 3);

  run(bob, "/join #other");
  expect_indexes_true("/join to an existing channel");
  EXPECT_EQ(count_players(lobby), 2);
  EXPECT_EQ(count_players(other), 2);

  run(bob, "/join #fresh");
  expect_indexes_true("/join creating a channel");
  EXPECT_EQ(count_players(*server.world.find_channel("fresh")), 1);

  disconnect(alice, EndReason::PeerLeft);
  expect_indexes_true("alice departed");
  EXPECT_FALSE(server.world.nick_taken("alice", nullptr));

  disconnect(bob, EndReason::PeerLeft);  // the last member: the channel goes with it
  EXPECT_EQ(server.world.find_channel("fresh"), nullptr);
  expect_indexes_true("bob departed, his channel deleted");
  EXPECT_FALSE(server.world.nick_taken("bob", nullptr));

  // A client back before login holds no place and no name.
  set_client_state(carol, STATE_INIT);
  expect_indexes_true("carol back to init");
  EXPECT_EQ(count_players(lobby), 0);
  EXPECT_FALSE(server.world.nick_taken("carol", nullptr));
  EXPECT_EQ(server.world.count_logging_in_from(carol.address), 1);

  disconnect(carol, EndReason::PeerLeft);  // leaves before logging in
  expect_indexes_true("carol departed before login");
}

// The check that every test's teardown runs finds each kind of fault planted in a world
// that was true; a world put right again passes.
TEST_F(ChannelIndexesTest, CheckFindsEachPlantedFault) {
  Channel& lobby = channel("lobby");
  Client& alice = member(lobby, "alice", 1);
  member(lobby, "???", 0, {.state = STATE_INIT});
  ASSERT_EQ(server.world.check_indexes(), "");
  struct Plant {
    const char* expected;
    std::function<void(int)> apply;  // +1 plants the fault, -1 takes it out
  };
  const Plant plants[] = {
      {"#lobby: player count", [&](int d) { IndexFaults::player_count(lobby) += d; }},
      {"#lobby: member count", [&](int d) { IndexFaults::member_count(lobby) += d; }},
      {"nickname index", [&](int d) { IndexFaults::player_nicks(server.world)["alice"] += d; }},
      {"channel name index",
       [&](int d) { IndexFaults::channel_names(server.world)["lobby"] += d; }},
      {"logging-in index", [&](int d) { IndexFaults::logging_in(server.world)[0] += d; }},
      {"#lobby: player count",  // set behind its back
       [&](int d) { IndexFaults::state(alice) = d > 0 ? STATE_INIT : STATE_CHANNEL; }},
      {"#lobby: a member of another channel",
       [&](int d) { IndexFaults::channel(alice) = d > 0 ? nullptr : &lobby; }},
      {"nickname index",  // renamed behind its back
       [&](int d) { alice.nick = d > 0 ? "alicia" : "alice"; }},
  };
  for (const Plant& plant : plants) {
    plant.apply(+1);
    EXPECT_EQ(server.world.check_indexes(), plant.expected);
    plant.apply(-1);
    ASSERT_EQ(server.world.check_indexes(), "") << plant.expected;
  }
}

TEST_F(ChannelIndexesTest, DeletingAChannelWithPlayersForgetsTheirNames) {
  Channel& doomed = channel("doomed");
  member(doomed, "erin", 1);
  member(doomed, "dave", 2, {.state = STATE_TEAM});
  member(doomed, "fred", 3, {.state = STATE_INIT});
  expect_indexes_true("linked");
  delete_channel(doomed);
  EXPECT_FALSE(server.world.nick_taken("erin", nullptr));
  EXPECT_FALSE(server.world.nick_taken("dave", nullptr));
  // The same names are free to join again.
  Channel& again = channel("doomed");
  member(again, "Erin", 1);
  EXPECT_TRUE(server.world.nick_taken("erin", nullptr));
  expect_indexes_true("joined again");
}

// The free default name is the first of lineblox, lineblox2, ... that no channel has,
// compared without regard to case, also after channels in the middle were deleted.
TEST_F(ChannelIndexesTest, FreeDefaultNameIsTheLowestFreeOne) {
  EXPECT_EQ(free_default_channel_name(server), "lineblox");
  channel("LineBlox");
  EXPECT_EQ(free_default_channel_name(server), "lineblox2");
  for (int n = 2; n <= 6; ++n) {
    const std::string name = free_default_channel_name(server);
    EXPECT_EQ(name, "lineblox" + std::to_string(n));
    channel(name);
  }
  EXPECT_EQ(free_default_channel_name(server), "lineblox7");

  delete_channel(*server.world.find_channel("lineblox4"));
  delete_channel(*server.world.find_channel("lineblox3"));
  EXPECT_EQ(free_default_channel_name(server), "lineblox3");
  channel("LINEBLOX3");
  EXPECT_EQ(free_default_channel_name(server), "lineblox4");
  channel("lineblox4");

  // Names that "%d" never writes free no number; the plain name comes back first.
  channel("lineblox08");
  channel("lineblox7");
  delete_channel(*server.world.find_channel("lineblox08"));
  EXPECT_EQ(free_default_channel_name(server), "lineblox8");
  delete_channel(*server.world.find_channel("lineblox"));
  EXPECT_EQ(free_default_channel_name(server), "lineblox");
}

}  // namespace
