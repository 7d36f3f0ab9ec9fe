// The fuzz targets' view of the server state: one Server, built afresh for every
// input, and the scratch directory.
#include "world.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/settings.h"
#include "config/winlist.h"
#include "core/log.h"
#include "daemon/server.h"

namespace {

constexpr int NO_LOG = -1;  // below every log level: nothing is written
constexpr const char* SHARED_MEMORY_DIR = "/dev/shm";

std::string& scratch_path() {
  static std::string path;
  return path;
}

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_path(), ignored);
}

const std::string& scratch_directory() {
  std::string& path = scratch_path();
  if (path.empty()) {
    // Memory-backed where the system has it: some targets rewrite files on every input.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory(SHARED_MEMORY_DIR, error)
                                           ? std::filesystem::path(SHARED_MEMORY_DIR)
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "lineblox-fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
    std::atexit(remove_scratch);
  }
  return path;
}

}  // namespace

std::optional<Server>& server_holder() {
  static std::optional<Server> holder;
  return holder;
}

Server& fuzz_server() {
  std::optional<Server>& holder = server_holder();
  if (!holder) fresh_world();
  return *holder;
}

void fresh_world() {
  std::optional<Server>& holder = server_holder();
  // After every input the world's indexes still agree with its lists.
  if (holder && !holder->world.check_indexes().empty()) std::abort();
  holder.reset();
  Server& server = holder.emplace();
  wire_handlers(server);
  set_default_settings(server.settings);
  set_log_verbosity(NO_LOG);
}

Channel& channel_with_players(std::string_view name, int players) {
  Channel& channel = fuzz_server().world.create_channel(name);
  for (int n = 1; n <= players; ++n) {
    auto client = std::make_unique<Client>();
    // Appended, not "p" + std::to_string(n): g++ 12 at -O3 flags that form with a
    // false -Wrestrict.
    std::string nick(1, 'p');
    nick += std::to_string(n);
    client->nick = std::move(nick);
    client->host = "localhost";
    client->version = "1.13";
    client->playernum = n;
    set_client_state(link_client(channel, std::move(client)), STATE_CHANNEL);
  }
  return channel;
}

Client& waiting_connection(Channel& channel) {
  auto client = std::make_unique<Client>();
  client->host = "localhost";
  client->address = 0x7f000001;
  return link_client(channel, std::move(client));
}

Client* member(Channel& channel, int playernum) {
  for (auto& client : channel.members()) {
    if (client->state() != STATE_GONE && client->playernum == playernum) return client.get();
  }
  return nullptr;
}

InScratch::InScratch() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || ::chdir(scratch_directory().c_str()) != 0) std::abort();
}

InScratch::~InScratch() {
  // Entries the handlers log unconditionally would pile up over millions of inputs.
  ::unlink(LOG_FILE);
  if (::fchdir(previous_) != 0) std::abort();
  ::close(previous_);
}

void put_file(const char* name, std::string_view content) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
    std::abort();
  }
  std::fclose(file);
}
