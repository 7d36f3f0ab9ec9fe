// The metrics page: the figures land on the lines a scraper reads (counters, labelled
// gauges, cumulative histogram buckets), every family is announced by HELP and TYPE,
// and Prometheus's own linter accepts the page.
#include "core/metrics_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Renders snapshots to the text page and checks the result as plain lines, first by exact content,
// then by structure, then through promtool. One hand-filled snapshot feeds the checks, so each
// expected figure can be traced back to an assignment in it. The page is split into lines here,
// dropping the newlines, which is why the final newline gets its own check. The promtool cases
// skip themselves where the tool is absent, leaving the in-process checks to stand alone there.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The figures mostly differ from one another, so a value printed under the wrong name shows up as
// a missing line. Entries not set here are expected to come out as zero, and the page test relies
// on that for the init connections and the descriptors refusals.
MetricsSnapshot busy_snapshot() {
  MetricsSnapshot s;
  s.counters.started = 1700000000;
  s.counters.messages_relayed = 1234;
  s.counters.bytes_received = 5000;
  s.counters.bytes_sent = 70000;
  s.counters.refuse(Refusal::BANNED);
  s.counters.refuse(Refusal::NICKNAME);
  s.counters.refuse(Refusal::NICKNAME);
  s.counters.log_entries_suppressed = 17;
  s.counters.idle_timeouts = 3;
  s.counters.op_failures = 2;
  s.counters.lookups_timed_out = 1;
  // One sample below the lowest bound tested, two equal ones, one in the middle and one above the
  // bound of 1. They add up to 0.00005 + 0.006 + 0.07 + 2.0 = 2.07605, the sum the page must show.
  for (const double seconds : {0.00005, 0.003, 0.003, 0.07, 2.0}) {
    s.counters.pass_seconds.observe(seconds);
  }
  s.players = 5;
  s.connections_of(ConnectionKind::CHANNEL, TransportKind::PLAIN) = 4;
  s.connections_of(ConnectionKind::TEAM, TransportKind::WEBSOCKET) = 1;
  s.connections_of(ConnectionKind::WATCHING, TransportKind::WEBSOCKET) = 7;
  s.channels = 3;
  s.games_running = 2;
  s.games_paused = 1;
  s.watchers = 7;
  s.lookups_running = 4;
  return s;
}

TEST(MetricsText, FiguresLandOnTheirLines) {
  const std::string page = metrics_text(busy_snapshot());
  const std::vector<std::string> lines = lines_of(page);
  // Whole lines are looked up, so a name with the right prefix but another value does not match.
  // The set ignores order and repeats, so neither is checked here.
  const std::set<std::string> have(lines.begin(), lines.end());
  for (const char* expected : {
           "lineblox_players 5",
           "lineblox_connections{state=\"channel\",transport=\"tcp\"} 4",
           "lineblox_connections{state=\"team\",transport=\"websocket\"} 1",
           "lineblox_connections{state=\"watching\",transport=\"websocket\"} 7",
           "lineblox_connections{state=\"init\",transport=\"tcp\"} 0",
           "lineblox_channels 3",
           "lineblox_games{state=\"running\"} 2",
           "lineblox_games{state=\"paused\"} 1",
           "lineblox_watchers 7",
           "lineblox_messages_relayed_total 1234",
           "lineblox_received_bytes_total 5000",
           "lineblox_sent_bytes_total 70000",
           "lineblox_refused_total{reason=\"banned\"} 1",
           "lineblox_refused_total{reason=\"nickname\"} 2",
           "lineblox_refused_total{reason=\"descriptors\"} 0",
           "lineblox_refused_total{reason=\"watchers_server\"} 0",
           "lineblox_log_entries_suppressed_total 17",
           "lineblox_idle_timeouts_total 3",
           "lineblox_op_failures_total 2",
           "lineblox_lookups_running 4",
           "lineblox_lookups_timed_out_total 1",
           // Cumulative: 0.00005 | 0.003 0.003 | 0.07 | 2.0 above every bound.
           "lineblox_pass_duration_seconds_bucket{le=\"0.0001\"} 1",
           "lineblox_pass_duration_seconds_bucket{le=\"0.0025\"} 1",
           "lineblox_pass_duration_seconds_bucket{le=\"0.005\"} 3",
           "lineblox_pass_duration_seconds_bucket{le=\"0.05\"} 3",
           "lineblox_pass_duration_seconds_bucket{le=\"0.1\"} 4",
           "lineblox_pass_duration_seconds_bucket{le=\"1\"} 4",
           "lineblox_pass_duration_seconds_bucket{le=\"+Inf\"} 5",
           "lineblox_pass_duration_seconds_sum 2.07605",
           "lineblox_pass_duration_seconds_count 5",
           "process_start_time_seconds 1700000000",
       }) {
    EXPECT_TRUE(have.count(expected)) << "missing line: " << expected << "\n" << page;
  }
  // Calling back() on an empty string is undefined, so an empty page has to stop the test first.
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.back(), '\n');
}

// Each sample's family is announced once, HELP then TYPE, before its first sample; a
// histogram's samples are its _bucket, _sum and _count lines.
TEST(MetricsText, EveryFamilyHasHelpAndTypeBeforeItsSamples) {
  std::set<std::string> helped;
  std::set<std::string> typed;
  // The family announced by the latest HELP line. TYPE and sample lines are compared with it, so a
  // family whose samples are split up by another family fails.
  std::string current;
  for (const std::string& line : lines_of(metrics_text(busy_snapshot()))) {
    std::istringstream words(line);
    std::string first;
    std::string second;
    std::string name;
    // On an announcement the third word is the family name. A sample such as "lineblox_players 5"
    // has only two words: first holds the name and name stays empty.
    words >> first >> second >> name;
    if (first == "#" && second == "HELP") {
      EXPECT_TRUE(helped.insert(name).second) << "HELP twice: " << line;
      current = name;
      continue;
    }
    if (first == "#" && second == "TYPE") {
      EXPECT_EQ(name, current) << line;
      EXPECT_TRUE(typed.insert(name).second) << "TYPE twice: " << line;
      std::string type;
      // Reads the line again from its start to reach the fourth word; the first three variables
      // get the same values as before.
      std::istringstream(line) >> first >> second >> name >> type;
      if (name.ends_with("_total")) {
        EXPECT_EQ(type, "counter") << line;
      }
      continue;
    }
    // Labels are cut off: lineblox_games{state="running"} becomes lineblox_games. Without a brace
    // find gives npos, and substr then keeps the whole word.
    const std::string sample = first.substr(0, first.find('{'));
    EXPECT_TRUE(sample == current || sample == current + "_bucket" || sample == current + "_sum" ||
                sample == current + "_count")
        << "sample outside its family: " << line;
  }
  // Counts distinct families, so adding or removing one on the page means changing this number.
  EXPECT_EQ(helped.size(), 16u);
}

TEST(MetricsText, PromtoolAcceptsThePage) {
  const char* promtool = "/usr/bin/promtool";
  if (!std::filesystem::exists(promtool)) GTEST_SKIP() << "promtool is not installed";
  // The default snapshot covers a page on which nothing has been counted yet, including a
  // histogram without samples.
  for (const MetricsSnapshot& snapshot : {MetricsSnapshot{}, busy_snapshot()}) {
    const std::string path = testing::TempDir() + "/metrics.txt";
    // The temporary stream is closed at the end of this statement, so the page is fully written
    // before promtool opens it.
    std::ofstream(path) << metrics_text(snapshot);
    // popen reads standard output only; joining standard error to it lets the test see complaints
    // from either stream.
    const std::string command = std::string(promtool) + " check metrics < " + path + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char chunk[256];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) said.append(chunk, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << said;
    // Any output fails the test, even when the exit status is zero.
    EXPECT_EQ(said, "") << said;
    std::filesystem::remove(path);
  }
}

// The scrape example and the alert rules that docs/operations.md hands operators: both
// indented blocks must load as they stand.
TEST(MetricsText, PromtoolAcceptsTheDocumentedScrapeJobAndAlertRules) {
  const char* promtool = "/usr/bin/promtool";
  if (!std::filesystem::exists(promtool)) GTEST_SKIP() << "promtool is not installed";
  std::ifstream doc(std::string(LINEBLOX_SOURCE_DIR) + "/../docs/operations.md");
  ASSERT_TRUE(doc) << "docs/operations.md not found";
  // Each block starts at its first line and runs while lines are indented or blank.
  std::map<std::string, std::string> blocks = {{"    scrape_configs:", ""}, {"    groups:", ""}};
  // Points at the text of the block being collected, or is null between blocks. It stays valid
  // because the loop looks up only keys already in the map, and map elements do not move.
  std::string* open = nullptr;
  for (std::string line; std::getline(doc, line);) {
    // The opening line must match a key exactly, indent included. It is itself indented, so it
    // passes the next check and becomes the first line of its block.
    if (blocks.count(line)) open = &blocks[line];
    if (open != nullptr && !line.empty() && !line.starts_with("    ")) open = nullptr;
    // Removes the four columns of Markdown indent, so "    groups:" is stored as "groups:" and
    // deeper YAML nesting is kept. Lines of four characters or fewer become blank lines.
    if (open != nullptr) *open += (line.size() > 4 ? line.substr(4) : "") + "\n";
  }
  const std::string dir = testing::TempDir();
  std::ofstream(dir + "/prometheus.yml") << blocks["    scrape_configs:"];
  std::ofstream(dir + "/rules.yml") << blocks["    groups:"];
  for (const std::string& check : {"check config " + dir + "/prometheus.yml",
                                  "check rules " + dir + "/rules.yml"}) {
    const std::string command = std::string(promtool) + " " + check + " >/dev/null 2>&1";
    // The tool's output is discarded, so a failure names only the check; run that command by hand
    // to see the reason.
    EXPECT_EQ(std::system(command.c_str()), 0) << check;
  }
  // Shows that the alert block was really found and collected, and that it still uses the
  // histogram's name as the page prints it.
  EXPECT_NE(blocks["    groups:"].find("lineblox_pass_duration_seconds_bucket"), std::string::npos);
}

}  // namespace
