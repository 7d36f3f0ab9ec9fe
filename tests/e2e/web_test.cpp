// The web port against the real server: the page's files and nothing outside the web
// root, the plain error statuses, heads that are too slow or too long, a WebSocket
// player in one channel with a game port player, frames that break the protocol or the
// message cap, and admission (bans, the pre-login cap) for web players, also behind a
// trusted reverse proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/table.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::string PAGE = "<!doctype html><title>Lineblox</title>";
const std::string SECRET = "the operator's secret";

// The whole answer to `request` on the web port, read until the server closes.
std::string http(const std::string& request, const std::string& source = "") {
  TestClient client;
  if (!client.connect_from(source, WEB_PORT)) return "no connection";
  client.send_socket_bytes(request);
  if (!client.wait_closed(3000ms)) return "still open: " + client.leftover;
  return client.leftover;
}

std::string get(const std::string& target) {
  return http("GET " + target + " HTTP/1.1\r\nHost: lineblox.local:31458\r\n\r\n");
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string body_of(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

class WebTest : public ::testing::Test {
 protected:
  // A web root with the page, and a secret beside it that must never be served.
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(server_.dir()) / "site";
    fs::create_directories(root / "js");
    server_.write_file("site/index.html", PAGE);
    server_.write_file("site/js/app.js", "console.log(1);\n");
    server_.write_file("site/game.wasm", std::string("\0asm\x01\0\0\0", 8));
    server_.write_file("secret.txt", SECRET);
    fs::create_symlink(fs::path(server_.dir()) / "secret.txt", root / "link.txt");
  }

  void start(const std::string& conf = "") {
    server_.write_file("game.conf", "web_root=" + server_.dir() + "/site\n" + conf);
    ASSERT_NO_FATAL_FAILURE(server_.start_ok());
  }

  ServerProcess server_;
  Table table_;
};

TEST_F(WebTest, ServesThePageFilesWithTheirTypes) {
  start();
  const struct {
    std::string target;
    std::string type;
    std::string body;
  } files[] = {
      {"/", "text/html; charset=utf-8", PAGE},
      {"/index.html", "text/html; charset=utf-8", PAGE},
      {"/js/app.js?v=2", "text/javascript; charset=utf-8", "console.log(1);\n"},
      {"/game.wasm", "application/wasm", std::string("\0asm\x01\0\0\0", 8)},
  };
  for (const auto& file : files) {
    const std::string answer = get(file.target);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << file.target;
    EXPECT_NE(answer.find("\r\nContent-Type: " + file.type + "\r\n"), std::string::npos)
        << file.target;
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(file.body.size()) + "\r\n"),
              std::string::npos)
        << file.target;
    EXPECT_EQ(body_of(answer), file.body) << file.target;
  }
}

// HEAD gets the head a GET gets, byte for byte, and no body, whatever the answer:
// a file, a page made from the server's state, an error, a WebSocket's address (which
// never upgrades without a GET).
TEST_F(WebTest, HeadGetsTheHeadOfTheGetAndNoBody) {
  start();
  const std::string targets[] = {"/", "/js/app.js", "/metrics", "/missing.html", "/play"};
  for (const std::string& target : targets) {
    const std::string got = get(target);
    const std::string head = got.substr(0, got.find("\r\n\r\n") + 4);
    const std::string answer =
        http("HEAD " + target + " HTTP/1.1\r\nHost: lineblox.local:31458\r\n\r\n");
    if (target == "/metrics") {  // its figures move: the same status and type
      EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
      EXPECT_NE(answer.find("\r\nContent-Type: text/plain; version=0.0.4"), std::string::npos);
      EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n") << "a body after the head";
    } else {
      EXPECT_EQ(answer, head) << target;
    }
  }
  const std::string upgrade = upgrade_request("/play", "");
  const std::string headed = http("HEAD" + upgrade.substr(3));
  EXPECT_EQ(status_line(headed), "HTTP/1.1 426 Upgrade Required");
  const std::string posted = http("POST / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(posted.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << posted;
}

// An answer far larger than a socket takes in one write (a page's game core on a slow
// link) goes on being written as the reader makes room, and arrives whole at once.
TEST_F(WebTest, AnAnswerLargerThanOneWriteArrivesWhole) {
  std::string big(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  server_.write_file("site/big.wasm", big);
  start();
  const auto began = Clock::now();
  const std::string answer = get("/big.wasm");
  EXPECT_LT(Clock::now() - began, 3s);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  const std::string body = body_of(answer);
  EXPECT_EQ(body.size(), big.size());
  EXPECT_TRUE(body == big) << "the body differs from the file";
}

TEST_F(WebTest, PathEscapesGetAnErrorAndNothingFromOutside) {
  start();
  const std::string dir = server_.dir();
  const struct {
    std::string target;
    std::string status;
  } escapes[] = {
      {"/../secret.txt", "HTTP/1.1 400 Bad Request"},
      {"/js/../../secret.txt", "HTTP/1.1 400 Bad Request"},
      {"/%2e%2e/secret.txt", "HTTP/1.1 400 Bad Request"},
      {"/%2E%2E%2Fsecret.txt", "HTTP/1.1 400 Bad Request"},
      {"/..%2fsecret.txt", "HTTP/1.1 400 Bad Request"},
      {"/.%2e/secret.txt", "HTTP/1.1 400 Bad Request"},
      {"//" + dir.substr(1) + "/secret.txt", "HTTP/1.1 400 Bad Request"},
      {"/%2f" + dir.substr(1) + "/secret.txt", "HTTP/1.1 400 Bad Request"},
      {dir + "/secret.txt", "HTTP/1.1 404 Not Found"},  // a path under the root, missing
      {"/index.html%00.js", "HTTP/1.1 400 Bad Request"},
      {"/link.txt", "HTTP/1.1 404 Not Found"},  // a link inside the root to the secret
      {"/" + std::string(3000, 'a'), "HTTP/1.1 414 URI Too Long"},
      {"/" + std::string(300, 'a'), "HTTP/1.1 400 Bad Request"},  // longer than a name
      {"/js", "HTTP/1.1 404 Not Found"},  // a directory: no listing
      {"/js/", "HTTP/1.1 404 Not Found"},
      {"/missing.html", "HTTP/1.1 404 Not Found"},
      {"http://lineblox.local/secret.txt", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& escape : escapes) {
    const std::string answer = get(escape.target);
    EXPECT_EQ(status_line(answer), escape.status) << escape.target;
    EXPECT_EQ(answer.find(SECRET), std::string::npos) << escape.target;
  }
}

TEST_F(WebTest, EverythingElseGetsAPlainErrorStatusAndTheConnectionCloses) {
  start();
  const struct {
    std::string request;
    std::string status;
  } requests[] = {
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /play HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 426 Upgrade Required"},
      {upgrade_request("/play", "").replace(upgrade_request().find("13"), 2, "8"),
       "HTTP/1.1 426 Upgrade Required"},
      {"GET /play HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& request : requests) {
    const std::string answer = http(request.request);
    EXPECT_EQ(status_line(answer), request.status) << request.request;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << request.request;
  }
  // The game port is untouched by all of it.
  table_.enter("ann");
}

TEST_F(WebTest, SlowAndOverLongHeadsAreClosed) {
  start();
  TestClient slow;
  ASSERT_TRUE(slow.connect(WEB_PORT));
  slow.send_socket_bytes("GET / HTTP/1.1\r\nHost: h\r\n");
  const auto began = Clock::now();
  EXPECT_FALSE(slow.wait_closed(8000ms));  // still within its ten seconds
  EXPECT_TRUE(slow.wait_closed(4000ms));
  EXPECT_LT(Clock::now() - began, 12s);
  EXPECT_EQ(status_line(slow.leftover), "HTTP/1.1 408 Request Timeout");

  // A client that hangs up before its head is done is gone: nothing to answer or log.
  TestClient gone;
  ASSERT_TRUE(gone.connect(WEB_PORT));
  gone.send_socket_bytes("GET / HT");
  gone.close();

  TestClient long_head;
  ASSERT_TRUE(long_head.connect(WEB_PORT));
  long_head.send_socket_bytes("GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(9000, 'a'));
  EXPECT_TRUE(long_head.wait_closed());
  EXPECT_EQ(status_line(long_head.leftover), "HTTP/1.1 431 Request Header Fields Too Large");
  ASSERT_TRUE(server_.wait_for_log(": 431 for"));
  EXPECT_EQ(server_.read_file("game.log").find(": 503 for"), std::string::npos)
      << server_.read_file("game.log");
}

TEST_F(WebTest, AWebPlayerAndAGamePortPlayerChatAndPlayInOneChannel) {
  start();
  TestClient& ann = table_.enter("ann", "", 1);
  TestClient& bob = table_.enter_web("bob", "blue", 2);
  EXPECT_EQ(ann.read_until("team 2 blue"), (Lines{"playerjoin 2 bob"}));
  table_.settle();
  // What `other` received once the lines `actor` sent are handled.
  const auto heard_after = [this](TestClient& actor, TestClient& other) {
    table_.sync(actor);
    return table_.sync(other);
  };

  bob.send("pline 2 hello from the page");
  EXPECT_EQ(heard_after(bob, ann), (Lines{"pline 2 \x04hello from the page"}));
  ann.send("pline 1 hello from the terminal \xc3\xa9");
  EXPECT_EQ(heard_after(ann, bob), (Lines{"pline 1 \x04hello from the terminal \xc3\xa9"}));

  // A game: the start reaches both, a field update of the web player reaches the other.
  ann.send("startgame 1 1");
  const Messages started = heard_after(ann, bob);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.front().rfind("newgame ", 0), 0u) << started.front();
  bob.send("f 2 !\x22");
  EXPECT_EQ(heard_after(bob, ann), (Lines{"f 2 !\x22"}));
  // Lines split across messages, and several lines in one message, frame as on TCP.
  bob.send_raw("pline 2 spl");
  bob.send_raw("it\xffpline 2 two\xffpline 2 in one\xff");
  EXPECT_EQ(heard_after(bob, ann),
            (Lines{"pline 2 \x04split", "pline 2 \x04two", "pline 2 \x04in one"}));
  // In continuation frames, as a browser sends a large message.
  bob.web()->send("pline 2 " + std::string(500, 'x') + "\xff", 100);
  EXPECT_EQ(heard_after(bob, ann), (Lines{"pline 2 \x04" + std::string(500, 'x')}));

  bob.close();
  EXPECT_TRUE(ann.read_until("playerleave 2").has_value());
}

TEST_F(WebTest, FramesThatBreakTheProtocolOrTheCapCloseWithTheirCode) {
  start();
  TestClient& ann = table_.enter("ann", "", 1);
  TestClient& bob = table_.enter_web("bob", "", 2);
  table_.settle();
  bob.send_socket_bytes("\x82\x03" "abc");  // unmasked
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_EQ(bob.web()->close_code(), 1002);
  EXPECT_TRUE(ann.read_until("playerleave 2").has_value());

  TestClient& cid = table_.enter_web("cid", "", 2);
  table_.sync(ann);
  cid.web()->send(std::string(70000, 'a'));
  EXPECT_TRUE(cid.wait_closed());
  EXPECT_EQ(cid.web()->close_code(), 1009);
  EXPECT_TRUE(ann.read_until("playerleave 2").has_value());

  TestClient& dee = table_.enter_web("dee", "", 2);
  dee.web()->close(1000);
  EXPECT_TRUE(dee.wait_closed());
  EXPECT_EQ(dee.web()->close_code(), 1000);  // the server's reply
  EXPECT_TRUE(ann.read_until("playerleave 2").has_value());
}

TEST_F(WebTest, BansAndThePreloginCapHoldForWebPlayers) {
  server_.write_file("game.ban", "127.0.0.5\n");
  start("max_prelogin_per_address=2\n");
  TestClient& banned = table_.connect_web("127.0.0.5");
  EXPECT_EQ(banned.read_message(), "noconnecting You are banned from server!");
  EXPECT_TRUE(banned.wait_closed());
  EXPECT_EQ(banned.web()->close_code(), 1000);

  // Two connections of one address waiting to log in; the third is refused.
  table_.connect_web("127.0.0.6");
  table_.connect_web("127.0.0.6");
  EXPECT_EQ(status_line(http("GET / HTTP/1.1\r\nHost: h\r\n\r\n", "127.0.0.6")),
            "HTTP/1.1 503 Service Unavailable");
  // A game port connection of that address counts the web ones too.
  TestClient& plain = table_.connect("127.0.0.6");
  EXPECT_EQ(plain.read_message(), "noconnecting Server is Full!");
  // Other addresses are not held back.
  EXPECT_EQ(status_line(http("GET / HTTP/1.1\r\nHost: h\r\n\r\n", "127.0.0.7")),
            "HTTP/1.1 200 OK");

  // Requests still being read count as well, whichever port the address tries next.
  TestClient heads[2];
  for (TestClient& head : heads) {
    ASSERT_TRUE(head.connect_from("127.0.0.10", WEB_PORT));
    head.send_raw("GET / HTTP/1.1\r\n");
  }
  EXPECT_EQ(status_line(http("GET / HTTP/1.1\r\nHost: h\r\n\r\n", "127.0.0.10")),
            "HTTP/1.1 503 Service Unavailable");
  TestClient& after_heads = table_.connect("127.0.0.10");
  EXPECT_EQ(after_heads.read_message(), "noconnecting Server is Full!");
}

TEST_F(WebTest, BehindATrustedProxyTheForwardedAddressIsThePlayers) {
  server_.write_file("game.ban", "10.1.2.3\n");
  start("web_trusted_proxies=127.0.0.9\nmax_prelogin_per_address=1\n");
  // The proxy forwards a banned player.
  TestClient& banned = table_.connect_web("127.0.0.9", "X-Forwarded-For: 10.1.2.3\r\n");
  EXPECT_EQ(banned.read_message(), "noconnecting You are banned from server!");
  // A player cannot forge its address through the proxy: the proxy's own entry counts.
  TestClient& forged = table_.connect_web("127.0.0.9", "X-Forwarded-For: 10.1.2.3, 10.4.4.4\r\n");
  EXPECT_EQ(forged.login("forged"), 1);
  // The cap counts by the forwarded address: one waits, the second of it is refused.
  TestClient& first = table_.connect_web("127.0.0.9", "X-Forwarded-For: 10.7.7.7\r\n");
  TestClient& second = table_.connect_web("127.0.0.9", "X-Forwarded-For: 10.7.7.7\r\n");
  EXPECT_EQ(second.read_message(), "noconnecting Server is Full!");
  EXPECT_EQ(first.login("first"), 2);
  // An untrusted peer's header is ignored.
  TestClient& direct = table_.connect_web("127.0.0.8", "X-Forwarded-For: 10.1.2.3\r\n");
  EXPECT_EQ(direct.login("direct"), 3);
  // A trusted proxy's list that names no address is refused.
  EXPECT_EQ(status_line(http(upgrade_request("/play", "X-Forwarded-For: unknown\r\n"),
                             "127.0.0.9")),
            "HTTP/1.1 400 Bad Request");
}

TEST_F(WebTest, PortZeroTurnsTheWebPortOff) {
  start("web_port=0\n");
  TestClient client;
  EXPECT_FALSE(client.connect(WEB_PORT));
  table_.enter("ann");
}

}  // namespace
