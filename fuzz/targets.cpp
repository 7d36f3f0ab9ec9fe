// The fuzz targets over the parsers of outside bytes. Where a parser has a simple model
// the target checks its answers against it (ban patterns, winlist images, field
// re-encoding, login lines encoded with a known key); elsewhere it checks the bounds
// the parser promises and that the world stays consistent.
#include "targets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel/records.h"
#include "client/core/line_splitter.h"
#include "client/core/listing.h"
#include "client/core/session.h"
#include "client/core/texts.h"
#include "commands/dispatch.h"
#include "config/ban_list.h"
#include "config/conf_lines.h"
#include "config/file_replace.h"
#include "config/game_conf.h"
#include "net/op_guard.h"
#include "config/game_secure.h"
#include "config/settings.h"
#include "config/winlist.h"
#include "core/log.h"
#include "game/field.h"
#include "game/relay.h"
#include "login/login_decoder.h"
#include "login/prelogin.h"
#include "net/http_request.h"
#include "net/line_buffer.h"
#include "net/static_files.h"
#include "net/websocket_handshake.h"
#include "net/websocket_session.h"
#include "world.h"

namespace {

// The targets' Server; fresh_world() renews it in place for every input.
Server& server = fuzz_server();


void check(bool ok) {
  if (!ok) std::abort();
}

// Two texts that must be equal; on a difference both go to stderr first.
void check_same(std::string_view what, std::string_view got, std::string_view expected) {
  if (got == expected) return;
  std::fprintf(stderr, "%.*s differs:\n--- got\n%.*s\n--- expected\n%.*s\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(got.size()),
               got.data(), static_cast<int>(expected.size()), expected.data());
  std::abort();
}

// Reads the input as a recipe: bytes taken from the front, zero once it runs dry.
class Recipe {
 public:
  explicit Recipe(std::string_view input) : rest_(input) {}
  bool empty() const { return rest_.empty(); }
  unsigned byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Lines of a multi-line input, cut where the wire cuts them (0xFF or newline).
std::vector<std::string> lines_of(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\n' || input[i] == '\xff') {
      if (i > start) lines.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// ---- line framing ----

void fuzz_line(std::string_view input) {
  LineBuffer buffer;
  // Chunks of at most one read, cut where the input says.
  while (!input.empty()) {
    const std::size_t size = 1 + static_cast<unsigned char>(input[0]) * 4;
    const std::string_view chunk = input.substr(1, std::min(size, READ_CHUNK));
    input.remove_prefix(std::min(input.size(), 1 + chunk.size()));
    while (buffer.has_line()) check(buffer.take_buffered_line().size() <= LINE_CUT);
    if (auto line = buffer.take_chunk(chunk)) {
      check(!line->empty() && line->size() <= WORK_TEXT_MAX);
      check(line->find('\0') == std::string::npos);
    }
    check(buffer.remainder().size() <= WORK_TEXT_MAX);
  }
}

// ---- login decoder ----

// The client's side of the login line: seed, then ((p + c) mod 255) XOR (48 + digit),
// p the encoded byte before, as upper-case hexadecimal pairs.
std::string encode_login(std::string_view text, std::string_view digits, int seed) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string line;
  auto put = [&](int value) {
    line.push_back(HEX[(value >> 4) & 0xf]);
    line.push_back(HEX[value & 0xf]);
  };
  put(seed);
  int prev = seed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    prev = ((prev + c) % 255) ^ (48 + digits[i % digits.size()] - '0');
    put(prev);
  }
  return line;
}

void fuzz_login(std::string_view input) {
  // The input as a line off the wire: refused untouched, or rewritten pair by pair.
  std::string line(input);
  if (decode_login(line) != 0) {
    check(line == input);
  } else {
    ++fuzz_reach().logins_decoded;
    check(line.size() == input.size());
    std::string nick;
    std::string version;
    scan_login_text(hex_to_text(line), nick, version);
    check(nick.size() <= NICK_MAX && version.size() <= VERSION_MAX);
  }

  // The input as a recipe for a line a client would send: any seed, a key of period 1
  // to 5, and a login text of bytes 1..254 (0 ends the text, 255 has no encoding).
  // Such a line always decodes, back to exactly that text.
  Recipe recipe(input);
  const int seed = static_cast<int>(recipe.byte());
  std::string digits(1 + recipe.byte() % LOGIN_MAX_PERIOD, '0');
  for (char& d : digits) d = static_cast<char>('0' + recipe.byte() % 10);
  std::string text = "brikkastar";
  for (char c : recipe.rest()) {
    const auto b = static_cast<unsigned char>(c);
    text.push_back(static_cast<char>(b == 0 ? 1 : b == 255 ? 254 : b));
  }
  std::string encoded = encode_login(text, digits, seed);
  check(decode_login(encoded) == 0);
  check(hex_to_text(encoded) == text);
}

// ---- field updates ----

void fuzz_field(std::string_view input) {
  Client client;
  client.nick = "fuzz";
  // A field that a full update of the input's first bytes left behind, then the update.
  Recipe recipe(input);
  for (std::uint8_t& cell : client.field) cell = static_cast<std::uint8_t>(recipe.byte() % 15);
  const Field before = client.field;
  apply_field_update(client, input);

  if (input.size() != static_cast<std::size_t>(FIELD_SIZE)) {
    // A partial update writes cells 0 to 14, at most one per column-row pair.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < client.field.size(); ++i) {
      if (client.field[i] == before[i]) continue;
      ++changed;
      check(client.field[i] <= 14);
    }
    check(changed <= input.size() / 2);
  }
  // A full field in the characters a client sends (blocks '0' to '5', specials by
  // letter) is encoded back to exactly those characters.
  static constexpr std::string_view CELL_CHARACTERS = "012345acnrsbgqo";
  Recipe cells(input);
  std::string sent(FIELD_SIZE, '0');
  for (char& c : sent) c = CELL_CHARACTERS[cells.byte() % CELL_CHARACTERS.size()];
  Client receiver;
  apply_field_update(receiver, sent);
  check_same("full field re-encoded", field_wire_form(receiver.field), sent);

  // A partial update of cells that start empty: each cell named last by a group shows
  // that group's block in the wire form, every other cell stays empty.
  Recipe groups(input);
  std::string update;
  std::string expected(FIELD_SIZE, '0');
  while (!groups.empty()) {
    const unsigned block = groups.byte() % CELL_CHARACTERS.size();
    update.push_back(static_cast<char>('!' + block));
    for (unsigned n = groups.byte() % 4; n > 0; --n) {
      const unsigned column = groups.byte() % FIELD_WIDTH;
      const unsigned row = groups.byte() % FIELD_HEIGHT;
      update.push_back(static_cast<char>('3' + column));
      update.push_back(static_cast<char>('3' + row));
      expected[row * FIELD_WIDTH + column] = CELL_CHARACTERS[block];
    }
  }
  if (update.size() == static_cast<std::size_t>(FIELD_SIZE)) update.push_back('!');
  Client painted;
  apply_field_update(painted, update);
  check_same("partial update re-encoded", field_wire_form(painted.field), expected);

  // Re-encoding: the wire form, applied as a full update, gives back the same wire form.
  const std::string wire = field_wire_form(client.field);
  check(wire.size() == static_cast<std::size_t>(FIELD_SIZE));
  Client copy;
  apply_field_update(copy, wire);
  check(field_wire_form(copy.field) == wire);
}

// ---- in-channel lines ----

// The first byte sets the game state and who speaks; the rest are lines of the channel.
void fuzz_channel(std::string_view input) {
  InScratch scratch;
  fresh_world();
  Recipe recipe(input);
  const unsigned setup = recipe.byte();
  Channel& channel = channel_with_players("fuzz", 2 + setup % 5);
  channel_with_players("other", 1);
  channel.game_state = static_cast<GameState>(GAME_STOPPED + (setup >> 3) % 3);
  if (channel.game_in_progress()) {
    for (auto& m : channel.members()) m->play_state = PLAY_ACTIVE;
  }
  const int speaker = 1 + static_cast<int>((setup >> 5) % 3);
  for (std::string& line : lines_of(recipe.rest())) {
    // Found by name before every line: a /join may have taken the channel away, and the
    // target holds nothing the server may end.
    Channel* in = server.world.find_channel("fuzz");
    Client* sender = in != nullptr ? member(*in, speaker) : nullptr;
    if (sender == nullptr) break;
    const GameState was = in->game_state;
    if (handle_channel_line(server, *sender, line) == Outcome::Removed) break;
    in = server.world.find_channel("fuzz");
    if (in != nullptr && was == GAME_STOPPED && in->game_state == GAME_RUNNING) {
      ++fuzz_reach().games_started;
    }
  }
  server.world.free_departed_clients();
  fresh_world();
}

// ---- slash commands ----

// The first byte sets the speaker's seat and stored level; each further line is a command.
void fuzz_commands(std::string_view input) {
  InScratch scratch;
  fresh_world();
  put_file(GAME_SECURE_FILE, "op_password=letmein\n");
  Recipe recipe(input);
  const unsigned setup = recipe.byte();
  server.world.create_preset_channel("preset").topic = "kept";
  channel_with_players("other", 2);
  Channel& channel = channel_with_players("fuzz", 4);
  Client* sender = member(channel, 1 + static_cast<int>(setup % 4));
  sender->level = 1 + static_cast<int>((setup >> 2) % 3);
  if ((setup >> 4) % 2 == 1) channel.game_state = GAME_RUNNING;

  for (std::string_view line : lines_of(recipe.rest())) {
    std::string text = line[0] == '/' ? std::string(line) : "/" + std::string(line);
    const Channel* was_in = sender->channel();
    const std::string topic = was_in->topic;
    const int channels = server.world.count_channels();
    const int level = sender->level;
    if (dispatch_command(server, *sender, text) == Outcome::Removed) break;
    check(sender->channel() != nullptr && sender->channel()->topic.size() <= TOPIC_MAX);
    if (sender->channel() != was_in || sender->channel()->topic != topic ||
        server.world.count_channels() != channels || sender->level != level) {
      ++fuzz_reach().commands_effective;
    }
  }
  server.world.free_departed_clients();
  fresh_world();
}

// ---- game.conf ----

std::string game_conf_written() {
  check(write_game_conf(server) == 0);
  std::string text;
  check(read_whole_file(GAME_CONF_FILE, text));
  return text;
}

void check_conf_bounds() {
  check(server.settings.pidfile.size() <= PIDFILE_MAX);
  check(server.settings.bindip.size() <= BINDIP_MAX);
  check(server.settings.channel_defaults.sd_message.size() <= SD_MESSAGE_MAX);
  for (const auto& channel : server.world.channels()) {
    check(!channel->name.empty() && channel->name.size() <= CHANNEL_NAME_MAX);
    check(channel->topic.size() <= TOPIC_MAX);
    check(channel->settings.sd_message.size() <= SD_MESSAGE_MAX);
  }
}

// Read, written back, read again on a fresh world: the file settles. Two effects of the
// grammar take a round trip to settle: a text cut to its length may end in white space,
// which the next reading trims, and sections are created in front of the channels read
// before them, so each reading reverses the order of the preset channels. Hence the
// second writing is compared with the fourth.
void fuzz_game_conf(std::string_view input) {
  InScratch scratch;
  fresh_world();
  put_file(GAME_CONF_FILE, input);
  check(read_game_conf(server) == 0);
  check_conf_bounds();
  if (!server.world.channels().empty()) ++fuzz_reach().conf_channels;
  const ServerSettings defaults = [] {
    ServerSettings s;
    return s;
  }();
  if (server.settings.maxchannels != defaults.maxchannels ||
      server.settings.command_join != defaults.command_join ||
      server.settings.channel_defaults.starting_level != defaults.channel_defaults.starting_level) {
    ++fuzz_reach().conf_keys_read;
  }
  game_conf_written();
  std::string second;
  for (int trip = 2; trip <= 4; ++trip) {
    fresh_world();
    check(read_game_conf(server) == 0);
    check_conf_bounds();
    const std::string written = game_conf_written();
    if (trip == 2) second = written;
    if (trip == 4) check_same("game.conf written a fourth time", written, second);
  }
  fresh_world();
}

// ---- game.secure ----

// The password read is one word of at most 11 characters, and /op accepts exactly it.
void fuzz_game_secure(std::string_view input) {
  InScratch scratch;
  fresh_world();
  put_file(GAME_SECURE_FILE, input);
  check(read_game_secure(server.settings.op_password) == 0);
  const std::string password = server.settings.op_password;
  check(password.size() <= OP_PASSWORD_MAX);
  check(password.find_first_of(" \t\n\v\f\r") == std::string::npos);
  check(password.find('\0') == std::string::npos);
  if (!password.empty()) {
    ++fuzz_reach().secure_passwords;
    Channel& channel = channel_with_players("fuzz", 2);
    Client& op = *member(channel, 2);
    check(dispatch_command(server, op, "/op " + password + "x") == Outcome::Kept);
    check(op.level < 3);
    server.op_guard.clear();  // the failure's delay is not this target's concern
    check(dispatch_command(server, op, "/op " + password) == Outcome::Kept);
    check(op.level == 3);
    ++fuzz_reach().ops_granted;
  }
  fresh_world();
}

// ---- game.ban ----

// A field of a generated pattern: '*', a number written plainly or with leading zeros,
// or a run of up to four pattern characters.
std::string ban_field(Recipe& recipe) {
  const unsigned kind = recipe.byte() % 8;
  if (kind == 0) return "*";
  if (kind == 1) {  // anything of 1 to 4 characters from the field alphabet
    std::string field(1 + recipe.byte() % 4, '0');
    for (char& c : field) {
      const unsigned b = recipe.byte() % 11;
      c = b == 10 ? '*' : static_cast<char>('0' + b);
    }
    return field;
  }
  const unsigned value = recipe.byte() | (kind == 2 ? 0x100 : 0);
  std::string field = std::to_string(value);
  if (kind == 3 && field.size() < 4) field.insert(0, 1, '0');
  return field;
}

// Matching by the rule itself: each field "*" or the octet in decimal without leading
// zeros.
bool model_matches(const std::vector<std::array<std::string, 4>>& patterns,
                   const std::array<unsigned, 4>& octets) {
  for (const auto& pattern : patterns) {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      all = all && (pattern[i] == "*" || pattern[i] == std::to_string(octets[i]));
    }
    if (all) return true;
  }
  return false;
}

void fuzz_ban(std::string_view input) {
  // The input as the file itself, against two addresses.
  ban_text_matches(input, 0x7f000001);
  ban_text_matches(input, 0x0a000007);

  // The input as a recipe: an address and patterns, written one per line (or several on
  // a line) with blanks around the dots and comment lines between them.
  Recipe recipe(input);
  std::array<unsigned, 4> octets{};
  std::uint64_t address = 0;
  for (unsigned& octet : octets) {
    octet = recipe.byte();
    address = (address << 8) | octet;
  }
  std::vector<std::array<std::string, 4>> patterns;
  std::string text;
  while (!recipe.empty() && patterns.size() < 64) {
    const unsigned layout = recipe.byte();
    if (layout % 16 == 0) text += "# 1.2.3.4 " + std::to_string(address) + " *.*.*.*\n";
    std::array<std::string, 4> pattern;
    for (int i = 0; i < 4; ++i) {
      pattern[i] = ban_field(recipe);
      if (i > 0) text += (layout & 2) ? " . " : (layout & 4) ? "\t." : ".";
    text += pattern[i];
    }
    text += (layout & 8) ? " " : "\n";
    patterns.push_back(pattern);
  }
  const bool expected = model_matches(patterns, octets);
  check(ban_text_matches(text, address) == expected);
  if (expected) ++fuzz_reach().bans_matched;
}

// ---- game.winlist ----

bool same_row(const WinlistEntry& a, const WinlistEntry& b) {
  return a.kind == b.kind && a.name_text() == b.name_text() && a.score == b.score &&
         a.used == b.used;
}

bool same_table(const WinlistTable& a, const WinlistTable& b) {
  return std::equal(a.begin(), a.end(), b.begin(), same_row);
}

// An image read, written, read back: the same table and the same image; through the
// file, a valid table comes back whole and an invalid one is thrown away.
void fuzz_winlist(std::string_view input) {
  WinlistTable table{};
  load_winlist_image(table, input);
  const std::string image = winlist_image(table);
  check(image.size() == WINLIST_FILE_SIZE);
  WinlistTable again{};
  load_winlist_image(again, image);
  check(same_table(table, again));
  check(winlist_image(again) == image);

  // Rows past the end of a short file keep what the table held before.
  InScratch scratch;
  fresh_world();
  table = server.winlist;
  load_winlist_image(table, input.substr(0, WINLIST_FILE_SIZE));
  put_file(WINLIST_FILE, input);
  read_winlist(server.winlist);
  const bool valid = winlist_valid(table);
  if (valid) {
    check(same_table(server.winlist, table));
    if (table[0].used != 0) ++fuzz_reach().winlist_rows;
    write_winlist(server.winlist);
    clear_winlist(server.winlist);
    read_winlist(server.winlist);
    check(same_table(server.winlist, table));
  } else {
    for (const WinlistEntry& row : server.winlist) check(row.used == 0 && row.score == 0);
  }
  fresh_world();
}

// ---- pre-login ----

// A connection that has not logged in, in a channel whose fill the first byte sets;
// each further line is what it sends until it logs in or is sent away.
void fuzz_prelogin(std::string_view input) {
  InScratch scratch;
  fresh_world();
  Recipe recipe(input);
  const unsigned setup = recipe.byte();
  Channel& channel = channel_with_players("fuzz", static_cast<int>(setup % 7));
  channel_with_players("other", 1).topic = "other room";
  server.winlist[0].kind = KIND_PLAYER;
  server.winlist[0].set_name("p1");
  server.winlist[0].score = 3;
  server.winlist[0].used = 1;
  Client& client = waiting_connection(channel);
  for (std::string& line : lines_of(recipe.rest())) {
    const std::string sent = line;
    if (handle_init_line(server, client, line) == Outcome::Removed) break;
    if (client.state() != STATE_INIT) {
      check(client.state() == STATE_TEAM && !client.nick.empty() && client.nick.size() <= NICK_MAX);
      check(client.playernum >= 1 && client.playernum <= channel.maxplayers);
      ++fuzz_reach().logins_accepted;
      break;
    }
    ++fuzz_reach().queries_answered;
  }
  server.world.free_departed_clients();
  fresh_world();
}

// ---- web port: request heads and WebSocket frames ----

// The head as far as the reader takes it; a path it accepts is decoded, and a decoded
// path is always relative, free of NUL, and never climbs.
void fuzz_http(std::string_view input) {
  std::size_t length = 0;
  const HeadEnd end = find_head_end(input, length);
  check(end != HeadEnd::TOO_LARGE || input.size() >= HTTP_HEAD_MAX);
  if (end != HeadEnd::COMPLETE) return;
  check(length <= HTTP_HEAD_MAX && length <= input.size());
  const HeadParse parsed = parse_request_head(input.substr(0, length));
  if (parsed.status != 0) {
    check(parsed.status >= 400 && parsed.status <= 505);
    return;
  }
  check(parsed.request.target.size() <= HTTP_TARGET_MAX);
  const UpgradeCheck upgrade = check_websocket_upgrade(parsed.request);
  check(upgrade.status == 0 ? upgrade.accept_key.size() == 28
                            : upgrade.status == 400 || upgrade.status == 426);
  std::string relative;
  if (decode_request_path(parsed.request.path, relative) != 0) return;
  check(!relative.empty() && relative.front() != '/');
  check(relative.find('\0') == std::string::npos);
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::string_view segment = rest.substr(0, rest.find('/'));
    check(!segment.empty() && segment != "." && segment != "..");
    rest.remove_prefix(std::min(rest.size(), segment.size() + 1));
  }
}

// Frames from a client in pieces the input chooses: the payload taken never exceeds
// what came in, and once the session stops reading it takes nothing more.
void fuzz_websocket(std::string_view input) {
  constexpr std::size_t MESSAGE_MAX = 4096;
  WebSocketSession server(WebSocketSession::Role::SERVER, MESSAGE_MAX);
  std::string payload;
  std::string out;
  std::size_t given = 0;
  while (!input.empty()) {
    const std::size_t size = 1 + static_cast<unsigned char>(input[0]) % 64;
    const std::string_view piece = input.substr(1, size);
    input.remove_prefix(std::min(input.size(), 1 + piece.size()));
    const bool done_before = server.reading_done();
    const std::size_t before = payload.size();
    server.receive(piece, payload);
    given += piece.size();
    check(payload.size() <= given);
    check(!done_before || payload.size() == before);
    server.take_output(out);
  }
  server.send("pline 0 bye\xff");
  server.close(WS_CLOSE_NORMAL);
  server.take_output(out);
  check(server.close_sent() || server.reading_done());
}

// ---- the game client: whatever a server sends it ----

// A player's session, between whose bytes the player acts, keeps its promises: every
// field cell is a block or a special, the partyline is bounded, and what it sends is
// whole messages that carry no line of their own.
void check_session(const client::Session& session) {
  check(session.own() >= 0 && session.own() <= client::MAX_PLAYERS);
  check(session.partyline().size() <= client::Session::PARTYLINE_KEPT);
  for (int n = 1; n <= client::MAX_PLAYERS; ++n) {
    const client::Field& field = session.player(n).field;
    for (int y = 0; y < client::FIELD_HEIGHT; ++y) {
      for (int x = 0; x < client::FIELD_WIDTH; ++x) check(field.at(x, y) <= client::LAST_SPECIAL);
    }
  }
}

void check_sent(std::string_view output) {
  // Every message ends at its 0xFF and holds no other, nor a NUL.
  check(output.empty() || output.back() == client::MESSAGE_END);
  check(output.find('\0') == std::string_view::npos);
}

// The input is the server's byte stream cut in pieces; a byte before each piece picks
// what the player does and how much time passes. A player's session and a watcher's
// read the same stream, and the listing reads it as query answers.
void fuzz_client(std::string_view input) {
  client::Session player("fuzz", "team", 7);
  client::Session watcher = client::Session::watcher();
  client::LineSplitter game;
  client::Listing listing;
  client::LineSplitter plain(client::Framing::PLAIN);
  check_sent(player.login());
  std::int64_t now = 0;
  while (!input.empty()) {
    const unsigned control = static_cast<unsigned char>(input[0]);
    const std::size_t size = 1 + (control >> 3) * 8;
    const std::string_view piece = input.substr(1, size);
    input.remove_prefix(std::min(input.size(), 1 + piece.size()));
    game.add(piece);
    plain.add(piece);
    while (auto line = game.next()) {
      player.receive(*line, now);
      watcher.receive(*line, now);
    }
    while (auto line = plain.next()) {
      if (listing.next_query().empty()) break;
      listing.sent();
      listing.receive(*line);
    }
    switch (control & 7) {
      case 0: player.move(-1); break;
      case 1: player.move(1); break;
      case 2: player.rotate(1); break;
      case 3: player.hard_drop(); break;
      case 4: player.use_special(1 + static_cast<int>(control >> 5) % client::MAX_PLAYERS); break;
      case 5: player.say(piece.substr(0, 40)); break;
      case 6: player.ask_start(); break;
      default: now += 1 + (control >> 3) * 37; break;
    }
    player.tick(now);
    watcher.tick(now);
    check_sent(player.take_output());
    check(watcher.take_output().empty());
    for (const client::Event& event : player.take_events()) (void)client::event_text(event);
    for (const client::Event& event : watcher.take_events()) (void)client::event_text(event);
    check_session(player);
    check_session(watcher);
    check(watcher.own() == 0);
  }
  if (player.engine() != nullptr) ++fuzz_reach().client_games_started;
  player.connection_closed(now);
  (void)player.take_events();
  (void)player.take_finished(now + client::Session::SUMMARY_WAIT_MS);
  if (listing.complete()) (void)listing.text("fuzz.host");
}

constexpr FuzzTarget TARGETS[] = {
    {"line", fuzz_line},         {"login", fuzz_login},
    {"field", fuzz_field},       {"channel", fuzz_channel},
    {"commands", fuzz_commands}, {"game_conf", fuzz_game_conf},
    {"game_secure", fuzz_game_secure}, {"game_ban", fuzz_ban},
    {"game_winlist", fuzz_winlist},    {"prelogin", fuzz_prelogin},
    {"http", fuzz_http},               {"websocket", fuzz_websocket},
    {"client", fuzz_client},
};

}  // namespace

std::span<const FuzzTarget> fuzz_targets() { return TARGETS; }

const FuzzTarget* find_fuzz_target(std::string_view name) {
  for (const FuzzTarget& target : TARGETS) {
    if (name == target.name) return &target;
  }
  return nullptr;
}

FuzzReach& fuzz_reach() {
  static FuzzReach reach;
  return reach;
}
