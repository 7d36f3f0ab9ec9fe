// A deterministic stand-in for the coverage-guided fuzzer, run in every test run (and
// under the sanitizers): every target gets its seed corpus as it is, then mutations of
// it (byte flips, insertions, deletions, splices of two seeds, random tails). It fails
// when a target aborts, or when the inputs no longer get deep into the parsers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "targets.h"

namespace {

constexpr long DEFAULT_RUNS = 4000;  // mutated inputs per target
constexpr std::size_t MAX_INPUT = 6000;

std::vector<std::string> read_seeds(const std::filesystem::path& folder) {
  std::vector<std::string> seeds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::ifstream file(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::sort(seeds.begin(), seeds.end());  // directory order is not stable
  return seeds;
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  std::string mutate(const std::vector<std::string>& seeds) {
    std::string input = seeds.empty() ? std::string() : seeds[below(seeds.size())];
    const int steps = 1 + static_cast<int>(below(4));
    for (int s = 0; s < steps; ++s) {
      switch (below(7)) {
        case 0:  // flip a byte
          if (!input.empty()) input[below(input.size())] = static_cast<char>(random_());
          break;
        case 1:  // flip a bit
          if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1 << below(8));
          break;
        case 2:  // insert a byte, often one that matters to the parsers
          input.insert(below(input.size() + 1), 1, interesting());
          break;
        case 3:  // delete a run
          if (!input.empty()) {
            const std::size_t at = below(input.size());
            input.erase(at, 1 + below(8));
          }
          break;
        case 4:  // splice part of another seed in
          if (!seeds.empty()) {
            const std::string& other = seeds[below(seeds.size())];
            const std::size_t from = below(other.size() + 1);
            input.insert(below(input.size() + 1), other.substr(from, below(64)));
          }
          break;
        case 5:  // repeat a part, to cross the length limits
          if (!input.empty()) {
            const std::size_t at = below(input.size());
            const std::string part = input.substr(at, 1 + below(40));
            for (std::size_t n = below(40); n > 0 && input.size() < MAX_INPUT; --n) {
              input.insert(at, part);
            }
          }
          break;
        default:  // random tail
          for (std::size_t n = below(64); n > 0; --n) input.push_back(static_cast<char>(random_()));
          break;
      }
    }
    if (input.size() > MAX_INPUT) input.resize(MAX_INPUT);
    return input;
  }

 private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : random_() % n; }
  char interesting() {
    static constexpr char BYTES[] = {'\n', '\xff', '\0', ' ', '\t', '#', '=', '[', ']', '.', '*', '/'};
    return below(2) == 0 ? BYTES[below(sizeof BYTES)] : static_cast<char>(random_());
  }

  std::mt19937 random_;
};


}  // namespace

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::atol(argv[1]) : DEFAULT_RUNS;
  const std::filesystem::path corpus = argc > 2 ? argv[2] : LINEBLOX_FUZZ_CORPUS;
  const std::string_view only = argc > 3 ? argv[3] : "";
  Mutator mutator(12345);
  for (const FuzzTarget& target : fuzz_targets()) {
    if (!only.empty() && only != target.name) continue;
    const std::vector<std::string> seeds = read_seeds(corpus / target.name);
    if (seeds.empty()) {
      std::fprintf(stderr, "no seeds for %s in %s\n", target.name, corpus.c_str());
      return 1;
    }
    for (const std::string& seed : seeds) target.run(seed);
    for (long i = 0; i < runs; ++i) target.run(mutator.mutate(seeds));
    std::printf("%-13s %zu seeds, %ld mutated inputs\n", target.name, seeds.size(), runs);
    std::fflush(stdout);
  }

  // Depth: each of these is reached by the seeds themselves.
  const FuzzReach& reach = fuzz_reach();
  const struct {
    const char* what;
    std::uint64_t count;
  } milestones[] = {
      {"login lines decoded", reach.logins_decoded},
      {"logins accepted before the team", reach.logins_accepted},
      {"pre-login queries answered", reach.queries_answered},
      {"game.conf sections read", reach.conf_channels},
      {"game.conf keys in effect", reach.conf_keys_read},
      {"game.secure passwords read", reach.secure_passwords},
      {"/op granted with them", reach.ops_granted},
      {"ban patterns matched", reach.bans_matched},
      {"winlist rows read", reach.winlist_rows},
      {"commands with an effect", reach.commands_effective},
      {"games started by a line", reach.games_started},
      {"client games started", reach.client_games_started},
  };
  if (!only.empty()) return 0;
  bool shallow = false;
  for (const auto& m : milestones) {
    std::printf("%-33s %llu\n", m.what, static_cast<unsigned long long>(m.count));
    shallow = shallow || m.count == 0;
  }
  if (shallow) {
    std::fprintf(stderr, "some milestone was never reached\n");
    return 1;
  }
  return 0;
}
