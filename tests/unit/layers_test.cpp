// The server's layers, read from its own #include lines: every include points to the
// same layer or one below, and no unit (a header with its source file) reaches itself
// through includes. An upward include that slips in fails here, naming the file. The
// game client's folders are checked the same way (core <- net <- tui <- program), and its
// core may include nothing but the standard library's plain C++ headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder to layer; folders of one layer may include each other only along ALLOWED.
const std::map<std::string, int> LAYER = {
    {"core", 0},  {"wire", 0}, {"net", 1},      {"config", 2},  {"channel", 3},
    {"login", 4}, {"game", 4}, {"commands", 4}, {"daemon", 5},
};
const std::set<std::pair<std::string, std::string>> ALLOWED_SIDEWAYS = {
    {"login", "game"},
    {"commands", "game"},
};

struct Include {
  std::string from;  // "net/listener.cpp"
  std::string to;    // "core/log.h"
};

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }
std::string unit_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

// The file named by a line `#include "..."` (spaces allowed around the '#'), else "".
std::string quoted_include(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
  const std::size_t open = line.find_first_not_of(" \t", at + 7);
  if (open == std::string::npos || line[open] != '"') return {};
  const std::size_t close = line.find('"', open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

std::vector<Include> server_includes() {
  const fs::path root = LINEBLOX_SOURCE_DIR;
  std::vector<Include> found;
  for (const auto& [folder, layer] : LAYER) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".h") && !name.ends_with(".cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        if (const std::string target = quoted_include(line); !target.empty()) {
          found.push_back({folder + "/" + name, target});
        }
      }
    }
  }
  return found;
}

TEST(Layers, IncludesPointDownOrToAnAllowedNeighbour) {
  const std::vector<Include> includes = server_includes();
  ASSERT_GT(includes.size(), 100u) << "the sources were not found under " << LINEBLOX_SOURCE_DIR;
  for (const Include& include : includes) {
    const std::string from = folder_of(include.from);
    const std::string to = folder_of(include.to);
    ASSERT_TRUE(LAYER.count(to)) << include.from << " includes " << include.to
                                 << ", outside the server's folders";
    if (from == to || ALLOWED_SIDEWAYS.count({from, to}) != 0) continue;
    EXPECT_LT(LAYER.at(to), LAYER.at(from)) << include.from << " includes " << include.to;
  }
}

TEST(Layers, NoUnitReachesItselfThroughIncludes) {
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& include : server_includes()) {
    const std::string from = unit_of(include.from);
    const std::string to = unit_of(include.to);
    if (from != to) edges[from].insert(to);
  }
  // Depth-first search; a unit met again while still on the path closes a cycle.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit;
  visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : edges[unit]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
          cycle += *it + " -> ";
        }
        ADD_FAILURE() << "include cycle: " << cycle << next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, targets] : edges) {
    if (state[unit] == 0) visit(unit);
  }
}

// The game client: src/client/<folder>, its includes spelled "client/<folder>/...".
const std::map<std::string, int> CLIENT_LAYER = {
    {"core", 0}, {"net", 1}, {"tui", 2}, {"program", 3}};

// The headers the client's core may not include: system and library headers (any <x.h>)
// and the standard library's doors to the clock, randomness, files and threads.
bool core_may_not_include(const std::string& header) {
  static const std::set<std::string> BARRED = {"chrono", "random", "fstream", "filesystem",
                                               "thread", "iostream", "ctime", "csignal"};
  return header.ends_with(".h") || BARRED.count(header) != 0;
}

struct ClientFile {
  std::string folder;
  std::string name;
  std::vector<std::string> quoted;  // "client/core/field.h"
  std::vector<std::string> angled;  // "string"
};

std::vector<ClientFile> client_files() {
  const fs::path root = fs::path(LINEBLOX_SOURCE_DIR) / "client";
  std::vector<ClientFile> files;
  for (const auto& [folder, layer] : CLIENT_LAYER) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      ClientFile file{folder, entry.path().filename().string(), {}, {}};
      if (!file.name.ends_with(".h") && !file.name.ends_with(".cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        if (std::string target = quoted_include(line); !target.empty()) {
          file.quoted.push_back(target);
        } else if (line.rfind("#include <", 0) == 0 && line.find('>') != std::string::npos) {
          file.angled.push_back(line.substr(10, line.find('>') - 10));
        }
      }
      files.push_back(std::move(file));
    }
  }
  return files;
}

TEST(Layers, ClientIncludesPointDownAndItsCoreIsPlainCpp) {
  const std::vector<ClientFile> files = client_files();
  ASSERT_GT(files.size(), 20u) << "the client's sources were not found";
  for (const ClientFile& file : files) {
    const std::string from = file.folder + "/" + file.name;
    for (const std::string& target : file.quoted) {
      ASSERT_EQ(target.rfind("client/", 0), 0u) << from << " includes " << target;
      const std::string to = folder_of(target.substr(7));
      ASSERT_TRUE(CLIENT_LAYER.count(to)) << from << " includes " << target;
      EXPECT_LE(CLIENT_LAYER.at(to), CLIENT_LAYER.at(file.folder))
          << from << " includes " << target;
    }
    if (file.folder != "core") continue;
    for (const std::string& header : file.angled) {
      EXPECT_FALSE(core_may_not_include(header)) << from << " includes <" << header << ">";
    }
  }
}

}  // namespace
