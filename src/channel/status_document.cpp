// Built with nlohmann-json from the records, in the order the listings use: channels
// in list order, each channel's players in member order. A walk over every client per
// request: the document lists them all anyway.
#include "channel/status_document.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "channel/server.h"
#include "core/clock.h"
#include "core/version.h"

namespace {

using nlohmann::json;

const char* game_word(GameState state) {
  switch (state) {
    case GAME_RUNNING:
      return "running";
    case GAME_PAUSED:
      return "paused";
    case GAME_STOPPED:
      break;
  }
  return "stopped";
}

const char* play_word(PlayState state) {
  switch (state) {
    case PLAY_ACTIVE:
      return "playing";
    case PLAY_LOST:
      return "lost";
    case PLAY_NONE:
      break;
  }
  return "none";
}

json channel_entry(const Channel& channel, std::time_t now) {
  json entry = {
      {"name", channel.name},
      {"topic", channel.topic},
      {"players", count_players(channel)},
      {"places", channel.maxplayers},
      {"watchers", count_watchers(channel)},
      {"game", game_word(channel.game_state)},
  };
  // A clock that went back shows 0, never a negative age.
  const std::time_t age =
      channel.game_in_progress() && now > channel.game_started ? now - channel.game_started : 0;
  entry["game_seconds"] = channel.game_in_progress() ? static_cast<long long>(age) : 0;
  return entry;
}

// The dump escapes quotes, backslashes and control characters; these three are legal
// in JSON strings but are all a sniffing browser or a careless page needs.
std::string without_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string status_document(const Server& server, std::time_t now) {
  json channels = json::array();
  json players = json::array();
  for (const auto& channel : server.world.channels()) {
    channels.push_back(channel_entry(*channel, now));
    // As the listuser query: the members who hear the channel.
    for_all_members(*channel, [&](const Client& member) {
      players.push_back({
          {"nick", member.nick},
          {"team", member.team},
          {"channel", channel->name},
          {"play_state", play_word(member.play_state)},
      });
    });
  }
  json winlist = json::array();
  for (const WinlistEntry& row : server.winlist) {
    if (!row.used || winlist.size() == STATUS_WINLIST_ROWS) break;
    winlist.push_back({
        {"name", std::string(row.name_text())},
        {"kind", row.kind == KIND_TEAM ? "team" : "player"},
        {"score", row.score},
    });
  }
  const std::time_t started = server.counters.started;
  const json document = {
      {"version", std::string(SERVER_VERSION) + "." + SERVER_BUILD},
      {"uptime_seconds", static_cast<long long>(now > started ? now - started : 0)},
      {"channels", std::move(channels)},
      {"players", std::move(players)},
      {"winlist", std::move(winlist)},
  };
  // Invalid UTF-8 (a Latin-1 nickname, a stray 0xFF) is replaced, never thrown on.
  return without_markup(document.dump(-1, ' ', false, json::error_handler_t::replace));
}

const std::string& StatusDocumentCache::document(const Server& server, std::time_t now) {
  const std::int64_t started = now_micros();
  if (started < next_build_us_) return body_;
  // The cost is processor time, so a build that was merely interrupted is not held
  // against the freshness of the next answers.
  const std::int64_t cpu_before = thread_cpu_micros();
  body_ = status_document(server, now);
  const std::int64_t took = thread_cpu_micros() - cpu_before;
  next_build_us_ = took < STATUS_ALWAYS_FRESH_US ? started : started + took * STATUS_REBUILD_FACTOR;
  return body_;
}
