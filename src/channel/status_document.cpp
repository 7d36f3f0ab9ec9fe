// Built with nlohmann-json from the records, in the order the listings use: channels
// in list order, each channel's players in member order. A walk over every client per
// request: the document lists them all anyway.
#include "channel/status_document.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "channel/server.h"
#include "core/clock.h"
#include "core/version.h"
#include "net/http_request.h"
#include "wire/attributes.h"

namespace {

using nlohmann::json;

// Whether the bytes are well-formed UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF, no sequence cut short.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// Windows-1252's characters for 0x80 to 0x9F; the five it leaves unassigned stand for
// the C1 control of the same number, as browsers decode them.
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The bytes of one character 0x80 to 0xFFFF in UTF-8.
void append_utf8(std::string& out, char16_t code) {
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A name, team or topic as the page shows the same bytes in the game: taken a run of
// bytes from 0x80 up at a time (the ASCII between them is the same either way), a run
// that is valid UTF-8 as it is, any other each byte as Windows-1252, which older clients
// send. A line that puts a UTF-8 name beside Latin-1 words shows both right. The page
// drops the attribute bytes before it reads the runs, so one inside a run does not cut
// it here either; where the run is UTF-8 such a byte would split a character, and it
// is left out.
std::string as_shown(std::string_view bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  const auto high = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]) >= 0x80; };
  std::string out;
  out.reserve(bytes.size() * 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!high(i)) {
      out += bytes[i++];
      continue;
    }
    // The run: high bytes and the attribute bytes between them.
    std::size_t end = i + 1;
    for (std::size_t next = end; next < bytes.size(); ++next) {
      if (high(next)) {
        end = next + 1;
      } else if (!is_attribute_byte(static_cast<unsigned char>(bytes[next]))) {
        break;
      }
    }
    const std::string_view run = bytes.substr(i, end - i);
    const std::string letters = strip_colour(run);
    if (is_utf8(letters)) {
      out += letters;
    } else {
      for (const char c : run) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
          out += c;  // an attribute byte, kept where it was
        } else {
          append_utf8(out, byte <= 0x9F ? WINDOWS_1252_HIGH[byte - 0x80] : byte);
        }
      }
    }
    i = end;
  }
  return out;
}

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
      {"name", as_shown(channel.name)},
      // The name byte for byte, for /watch?channel= and /join: two names may show alike.
      {"id", percent_encode(channel.name)},
      {"topic", as_shown(channel.topic)},
      {"players", count_players(channel)},
      {"places", channel.maxplayers},
      {"watchers", count_watchers(channel)},
      {"game", game_word(channel.game_state)},
  };
  // A paused game's time stands still; a clock that went back shows 0, never a negative
  // age.
  long long seconds = 0;
  if (channel.game_in_progress()) {
    const std::time_t until = channel.game_state == GAME_PAUSED ? channel.game_paused_at : now;
    if (until > channel.game_started) seconds = static_cast<long long>(until - channel.game_started);
  }
  entry["game_seconds"] = seconds;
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
    const json& entry = channels.emplace_back(channel_entry(*channel, now));
    // As the listuser query: the members who hear the channel, each with the channel's
    // name and id as its entry has them (worked out once per channel).
    for_all_members(*channel, [&](const Client& member) {
      players.push_back({
          {"nick", as_shown(member.nick)},
          {"team", as_shown(member.team)},
          {"channel", entry["name"]},
          {"channel_id", entry["id"]},
          {"play_state", play_word(member.play_state)},
      });
    });
  }
  json winlist = json::array();
  // The first ten rows in use, as the getwinlist query lists them: an unused row in the
  // middle of a file laid over the table is passed over, not the end of the list.
  for (const WinlistEntry& row : server.winlist) {
    if (winlist.size() == STATUS_WINLIST_ROWS) break;
    if (!row.used) continue;
    winlist.push_back({
        {"name", as_shown(strip_colour(row.name_text()))},  // as the winlist message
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
  // Every text is valid UTF-8 by now; the writer would still replace, never throw.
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
