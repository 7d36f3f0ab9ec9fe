// The web port's pages of the server's state against the real server: /metrics moves
// as a scripted session plays (logins, a refusal, chat, a game) and promtool accepts
// it; only the addresses of metrics_from may read it; /status.json lists the channel,
// its running game and its players, with a nick full of markup kept as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

// Pages are read over a plain socket: get() sends one request, waits for the server to close and
// cuts the answer into its parts, and samples() turns a metrics body into a map. The fixture holds
// one server and the players at its table. A test calls start() first, because that writes the
// configuration and brings the server up, then acts through the table and settles it before
// reading a page, so that the lines sent have been handled.
struct Answer {
  std::string status_line;
  std::string head;
  std::string body;
};

// A failure comes back as text in status_line, such as "still open", so a caller's comparison
// fails and shows the cause.
Answer get(const std::string& target, const std::string& source = "") {
  TestClient client;
  Answer answer;
  if (!client.connect_from(source, WEB_PORT)) return {"no connection", "", ""};
  client.send_socket_bytes("GET " + target + " HTTP/1.1\r\nHost: lineblox.local\r\n\r\n");
  if (!client.wait_closed(3000ms)) return {"still open", "", ""};
  const std::string& all = client.leftover;
  // Without a blank line the whole answer is the head and the body stays empty. The check on npos
  // is needed because npos + 4 wraps round to 3 and would pass off part of the head as a body.
  const std::size_t head_end = all.find("\r\n\r\n");
  answer.status_line = all.substr(0, all.find("\r\n"));
  answer.head = all.substr(0, head_end);
  if (head_end != std::string::npos) answer.body = all.substr(head_end + 4);
  return answer;
}

// The samples of a metrics page by their name and labels, as written.
std::map<std::string, double> samples(const std::string& page) {
  std::map<std::string, double> found;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space, as label values may hold spaces themselves. The line
    // lineblox_games{state="running"} 1 gives the key lineblox_games{state="running"} and the
    // value 1. Text that is no number makes stod throw.
    const std::size_t space = line.rfind(' ');
    found[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return found;
}

class StatusMetricsTest : public ::testing::Test {
 protected:
  // The text in conf follows the web_root line, so each setting in it needs its own newline.
  void start(const std::string& conf = "") {
    std::filesystem::create_directories(server_.dir() + "/site");
    server_.write_file("site/index.html", "<!doctype html>");
    server_.write_file("game.conf", "web_root=" + server_.dir() + "/site\n" + conf);
    ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  }
  std::map<std::string, double> metrics() {
    const Answer answer = get("/metrics");
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
    return samples(answer.body);
  }

  // Declared before table_, so it is destroyed after it: the players' connections go before the
  // server does.
  ServerProcess server_;
  Table table_;
};

TEST_F(StatusMetricsTest, MetricsMoveAsASessionPlays) {
  start();
  const Answer first = get("/metrics");
  ASSERT_EQ(first.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(first.head.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"),
            std::string::npos);
  // Not const, because operator[] inserts a name that is missing, with the value 0.
  std::map<std::string, double> before = samples(first.body);
  EXPECT_EQ(before["lineblox_players"], 0);
  EXPECT_EQ(before["lineblox_games{state=\"running\"}"], 0);
  // A bound this high tells a Unix time in seconds from an uptime.
  EXPECT_GT(before["process_start_time_seconds"], 1.6e9);

  TestClient& ann = table_.join("Ann");
  TestClient& bob = table_.join("Bob");
  TestClient& web = table_.enter_web("Web");
  TestClient& old = table_.connect();
  EXPECT_EQ(old.login("Old", "1.12"), 0);  // refused: version
  // Waiting for the close keeps the refused connection out of the counts read below.
  ASSERT_TRUE(old.wait_closed());
  ann.send("pline 1 hello");
  ann.send("startgame 1 1");
  ann.send("f 1 '3H");
  // Stays open and without its blank line until the metrics are read, so it counts as one of the
  // two http connections.
  TestClient reader;  // a request whose head is still coming
  ASSERT_TRUE(reader.connect_from("", WEB_PORT));
  reader.send_socket_bytes("GET /status.json HTTP/1.1\r\n");
  table_.settle();

  std::map<std::string, double> after = metrics();
  // Ann and Bob over TCP and Web over a WebSocket; the refused Old is no player.
  EXPECT_EQ(after["lineblox_players"], 3);
  EXPECT_EQ(after["lineblox_connections{state=\"channel\",transport=\"tcp\"}"], 2);
  EXPECT_EQ(after["lineblox_connections{state=\"channel\",transport=\"websocket\"}"], 1);
  // The half-read request, and the request for the metrics itself.
  EXPECT_EQ(after["lineblox_connections{state=\"http\",transport=\"websocket\"}"], 2);
  EXPECT_EQ(after["lineblox_games{state=\"running\"}"], 1);
  EXPECT_EQ(after["lineblox_channels"], 1);
  EXPECT_EQ(after["lineblox_refused_total{reason=\"version\"}"], 1);
  // The chat line and the field update, each to the two others.
  EXPECT_GE(after["lineblox_messages_relayed_total"], before["lineblox_messages_relayed_total"] + 4);
  // A lower bound, as the requests for the pages add bytes of their own.
  EXPECT_GT(after["lineblox_received_bytes_total"], before["lineblox_received_bytes_total"] + 100);
  EXPECT_GT(after["lineblox_sent_bytes_total"], before["lineblox_sent_bytes_total"] + 100);
  EXPECT_GT(after["lineblox_pass_duration_seconds_count"],
            before["lineblox_pass_duration_seconds_count"]);
  (void)bob;
  (void)web;

  // The page as a scraper gets it passes Prometheus's own linter.
  if (std::filesystem::exists("/usr/bin/promtool")) {
    const std::string path = server_.path("metrics.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before promtool reads it.
    std::ofstream(path) << get("/metrics").body;
    EXPECT_EQ(std::system(("/usr/bin/promtool check metrics < " + path).c_str()), 0);
  }
}

TEST_F(StatusMetricsTest, OnlyTheAddressesOfMetricsFromMayReadTheMetrics) {
  // The list replaces the default: the plain get("/metrics") that other tests rely on is refused
  // here.
  start("metrics_from=127.0.0.9, 127.0.0.7\n");
  EXPECT_EQ(get("/metrics", "127.0.0.7").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/metrics", "127.0.0.9").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/metrics").status_line, "HTTP/1.1 403 Forbidden");
  // This address lies between the two listed ones, so they are matched singly and not as a range.
  EXPECT_EQ(get("/metrics", "127.0.0.8").status_line, "HTTP/1.1 403 Forbidden");
  // The status is for everyone; near names are files, and missing.
  EXPECT_EQ(get("/status.json", "127.0.0.8").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/metrics/").status_line, "HTTP/1.1 404 Not Found");
}

TEST_F(StatusMetricsTest, MetricsFromIsWrittenOnlyWhenNotTheDefault) {
  start();
  TestClient& op = table_.join("Op");
  // Has to be there before /op is sent, and /op has to come before /save on the same connection.
  server_.write_file("game.secure", "op_password=pw\n");
  op.send("pline 1 /op pw");
  op.send("pline 1 /save");
  table_.settle();
  // start() wrote only web_root, so the name could come only from the save.
  EXPECT_EQ(server_.read_file("game.conf").find("metrics_from"), std::string::npos);
}

TEST_F(StatusMetricsTest, StatusListsTheRunningGameAndKeepsMarkupAsText) {
  start();
  TestClient& ann = table_.join("<b>Ann</b>", "red&blue");
  TestClient& bob = table_.join("Bob");
  ann.send("pline 1 /topic <script>x</script>");
  ann.send("startgame 1 1");
  table_.settle();
  (void)bob;

  const Answer answer = get("/status.json", "127.0.0.5");
  ASSERT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(answer.body.find('<'), std::string::npos);
  const nlohmann::json doc = nlohmann::json::parse(answer.body);
  EXPECT_EQ(doc["version"], "1.13.16");
  // Fatal, since doc is const and indexing a const array past its end is undefined.
  ASSERT_EQ(doc["channels"].size(), 1u);
  const nlohmann::json& channel = doc["channels"][0];
  EXPECT_EQ(channel["name"], "lineblox");
  EXPECT_EQ(channel["topic"], "<script>x</script>");
  EXPECT_EQ(channel["players"], 2);
  EXPECT_EQ(channel["places"], 6);
  EXPECT_EQ(channel["game"], "running");
  ASSERT_EQ(doc["players"].size(), 2u);
  // Ann joined first but is listed second, so the index does not follow the order of joining.
  EXPECT_EQ(doc["players"][1]["nick"], "<b>Ann</b>");
  EXPECT_EQ(doc["players"][1]["team"], "red&blue");
  EXPECT_EQ(doc["players"][1]["play_state"], "playing");
  // The common start of the loopback addresses used here, the one making this request included:
  // the page names no player's address.
  EXPECT_EQ(answer.body.find("127.0.0"), std::string::npos);
}

}  // namespace
