// Scratch directory and state reset shared by the in-process tests.
#include "unit/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "daemon/server.h"

ServerStateTest::ServerStateTest() : server(holder_.emplace()) { wire_handlers(server); }

void ServerStateTest::fresh_server() {
  holder_.reset();
  holder_.emplace();
  wire_handlers(server);
  set_default_settings(server.settings);
  apply_settings(server);
}

ServerStateTest::~ServerStateTest() = default;

void ServerStateTest::SetUp() {
  char path[] = "/tmp/lineblox-unit-XXXXXX";
  ASSERT_NE(::mkdtemp(path), nullptr);
  dir_ = path;
  old_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  set_default_settings(server.settings);
  apply_settings(server);
}

void ServerStateTest::TearDown() {
  holder_.reset();  // every record and socket ends here, inside the scratch directory
  std::filesystem::current_path(old_dir_);
  std::filesystem::remove_all(dir_);
}

std::string ServerStateTest::read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ServerStateTest::write_file(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

bool ServerStateTest::file_exists(const std::string& name) {
  return std::filesystem::exists(name);
}
