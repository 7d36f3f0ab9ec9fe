// The web port's transport over a fake connection: heads cut anywhere, the answers
// and their end, the upgrade with frames that came with the head (held for the framer
// behind an empty first piece, so nothing is framed before admission), pieces of at
// most a game port read, and what an end says in each phase.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/web_transport.h"
#include "net/websocket_session.h"

namespace {

namespace fs = std::filesystem;

// A connection as the transport sees it: bytes to read in the given cuts, what it
// wrote, and the pieces it delivered.
class FakeIo final : public TransportIo {
 public:
  // An entry larger than the caller's buffer is handed out over several reads, its remainder going
  // back to the front.
  std::vector<std::string> reads;  // each read returns the next of these
  // Seen only once `reads` is empty, so queued bytes always arrive before the end.
  bool end_of_file = false;
  std::string written;
  // Kept as separate pieces, empty ones included, because the piece boundaries are themselves
  // under test.
  std::vector<std::string> delivered;

  ssize_t read(char* buffer, std::size_t size) override {
    if (reads.empty()) {
      if (end_of_file) return 0;
      // Imitates a non-blocking socket with nothing waiting: -1 with EAGAIN, as opposed to 0 for a
      // peer that has closed.
      errno = EAGAIN;
      return -1;
    }
    // Copied before the erase, which would destroy the string a reference pointed to.
    std::string next = reads.front();
    reads.erase(reads.begin());
    if (next.size() > size) {
      // The tail must be saved before `next` is shortened. With a 4096-byte buffer, a 9000-byte
      // entry gives 4096 bytes now and leaves 4904 queued.
      reads.insert(reads.begin(), next.substr(size));
      next.resize(size);
    }
    next.copy(buffer, next.size());
    return static_cast<ssize_t>(next.size());
  }
  void write(std::string_view bytes) override { written.append(bytes); }
  void deliver(std::string_view bytes) override { delivered.emplace_back(bytes); }
};

class WebTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lineblox-webtransport-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    site_.root = pattern;
    std::ofstream(site_.root + "/index.html") << "<p>page</p>";
  }
  void TearDown() override { fs::remove_all(site_.root); }

  // Reads until the transport stops taking bytes; the last result.
  Transport::Read pump(WebTransport& transport, FakeIo& io) {
    Transport::Read result = Transport::Read::Some;
    // The bound turns a transport that reports Some forever into a failed expectation instead of a
    // hung run.
    for (int i = 0; i < 100000 && result == Transport::Read::Some; ++i) {
      result = transport.on_readable(io);
    }
    return result;
  }

  WebSite site_;
};

// The closing blank line is left out so that tests can append more fields before adding "\r\n".
// "GET /play" is nine characters long, which is why other tests use substr(9) to put in their own
// target.
const std::string UPGRADE =
    "GET /play HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// A masked client frame with a zero mask: the payload goes as it is.
std::string client_frame(const std::string& payload) {
  // 0x82 is the final-fragment bit plus opcode 2, a binary message.
  std::string frame = "\x82";
  if (payload.size() < 126) {
    // 0x80 is the mask bit, required on frames from a client; the low seven bits hold the length.
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    // A length field of 126 announces a 16-bit big-endian length: 2011 bytes gives FE 07 DB. The
    // 64-bit form is not built, so payloads must stay below 65536 bytes.
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  return frame + std::string(4, '\0') + payload;
}

TEST_F(WebTransportTest, AHeadCutAnywhereIsAnsweredAndTheConnectionEnds) {
  const std::string request = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  // The request is 27 bytes, so these cuts give 27 reads, 6 reads and 1; the one-byte cut also
  // splits the blank line that ends the head.
  for (std::size_t cut : {std::size_t{1}, std::size_t{5}, request.size()}) {
    WebTransport transport(site_, 0x7f000001, 0);
    FakeIo io;
    for (std::size_t at = 0; at < request.size(); at += cut) io.reads.push_back(request.substr(at, cut));
    // The fake peer never closes here, so Closed is the transport's own decision after answering.
    EXPECT_EQ(pump(transport, io), Transport::Read::Closed) << cut;
    EXPECT_EQ(transport.phase(), WebTransport::Phase::ANSWERED);
    EXPECT_EQ(transport.answered_status(), 200);
    EXPECT_EQ(io.written.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(io.written.substr(io.written.size() - 11), "<p>page</p>");
    EXPECT_TRUE(io.delivered.empty());
  }
}

TEST_F(WebTransportTest, LimitsAndEndsInTheHeadPhase) {
  {
    WebTransport transport(site_, 1, 0);
    FakeIo io;
    // No blank line ever comes, so size alone has to bring the 431.
    io.reads.push_back("GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'));
    EXPECT_EQ(pump(transport, io), Transport::Read::Closed);
    EXPECT_EQ(transport.answered_status(), 431);
  }
  {
    WebTransport transport(site_, 1, 5000);
    EXPECT_EQ(transport.head_deadline_ms(), 15000);  // ten seconds from the accept
    FakeIo io;
    io.reads.push_back("GET / HT");
    EXPECT_EQ(pump(transport, io), Transport::Read::Nothing);
    transport.send("pline 0 x\xff", io);  // no game stream before the upgrade
    EXPECT_EQ(io.written, "");
    transport.on_end(EndReason::TimedOut, io);
    EXPECT_EQ(io.written.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n");
  }
  {
    WebTransport transport(site_, 1, 0);
    FakeIo io;
    // Nothing has been read yet, and the refusal is still answered in HTTP.
    transport.on_end(EndReason::Refused, io);  // refused at the accept
    EXPECT_EQ(io.written.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
  }
  {
    WebTransport transport(site_, 1, 0);
    FakeIo io;
    io.reads.push_back("GET / HT");
    io.end_of_file = true;
    EXPECT_EQ(pump(transport, io), Transport::Read::Closed);
    EXPECT_EQ(io.written, "");  // the peer left: nothing to say
  }
}

TEST_F(WebTransportTest, FramesAfterTheHeadWaitBehindAnEmptyFirstPiece) {
  WebTransport transport(site_, 0x7f000001, 0);
  FakeIo io;
  // 10 + 2000 + 1 = 2011 bytes, more than one piece of 1023 can hold.
  const std::string lines = "pline 1 a\xff" + std::string(2000, 'b') + "\xff";
  io.reads.push_back(UPGRADE + "\r\n" + client_frame(lines));
  // One call must handle both the head and the frame that came in the same read.
  EXPECT_EQ(transport.on_readable(io), Transport::Read::Some);
  EXPECT_EQ(transport.phase(), WebTransport::Phase::UPGRADED);
  EXPECT_EQ(io.written.substr(0, 34), "HTTP/1.1 101 Switching Protocols\r\n");
  // The empty piece plus at least two more, since 2011 bytes do not fit in one.
  ASSERT_GE(io.delivered.size(), 3u);
  EXPECT_EQ(io.delivered[0], "");
  std::string joined;
  for (std::size_t i = 1; i < io.delivered.size(); ++i) {
    EXPECT_LE(io.delivered[i].size(), 1023u);
    joined += io.delivered[i];
  }
  EXPECT_EQ(joined, lines);
}

TEST_F(WebTransportTest, AWebSocketCarriesTheStreamAndClosesWithTheReason) {
  WebTransport transport(site_, 0x7f000001, 0);
  FakeIo io;
  io.reads.push_back(UPGRADE + "\r\n");
  EXPECT_EQ(pump(transport, io), Transport::Read::Nothing);
  io.written.clear();
  transport.send("playernum 1\xff", io);
  // Server frames carry no mask: 0x0c is the bare length, 11 characters and the 0xff terminator.
  EXPECT_EQ(io.written, "\x82\x0cplayernum 1\xff");
  io.written.clear();
  io.reads.push_back(client_frame("team 1 \xff"));
  EXPECT_EQ(transport.on_readable(io), Transport::Read::Some);
  EXPECT_EQ(io.delivered.back(), "team 1 \xff");
  transport.on_end(EndReason::Shutdown, io);
  EXPECT_EQ(io.written, "\x88\x02\x03\xe9");  // 1001: going away
}

TEST_F(WebTransportTest, APlayersCloseIsAnsweredAndEndsTheConnection) {
  WebTransport transport(site_, 0x7f000001, 0);
  FakeIo io;
  io.reads.push_back(UPGRADE + "\r\n");
  pump(transport, io);
  io.written.clear();
  // The explicit length of 8 keeps the zero mask bytes, at which a plain literal would end. The
  // payload 03 E8 is close code 1000.
  io.reads.push_back(std::string("\x88\x82\0\0\0\0\x03\xe8", 8));
  EXPECT_EQ(transport.on_readable(io), Transport::Read::Closed);
  EXPECT_EQ(io.written, "\x88\x02\x03\xe8");
  // `written` is not cleared first, so a second close frame would show up in the comparison.
  transport.on_end(EndReason::PeerLeft, io);
  EXPECT_EQ(io.written, "\x88\x02\x03\xe8");  // nothing more after the close
}

TEST_F(WebTransportTest, ATrustedProxyNamesThePlayer) {
  ASSERT_TRUE(site_.trusted.parse("127.0.0.1"));
  const struct {
    std::uint64_t peer;
    std::string fields;
    int status;  // 0: upgraded
    std::uint64_t player;
  } cases[] = {
      {0x7f000001, "X-Forwarded-For: 10.0.0.7\r\n", 0, 0x0a000007},
      {0x7f000002, "X-Forwarded-For: 10.0.0.7\r\n", 0, 0x7f000002},
      {0x7f000001, "", 0, 0x7f000001},
      {0x7f000001, "X-Forwarded-For: nobody\r\n", 400, 0},
  };
  for (const auto& c : cases) {
    WebTransport transport(site_, c.peer, 0);
    FakeIo io;
    io.reads.push_back(UPGRADE + c.fields + "\r\n");
    pump(transport, io);
    EXPECT_EQ(transport.answered_status(), c.status) << c.fields;
    if (c.status == 0) {
      EXPECT_EQ(transport.player_address(), c.player) << c.fields;
    }
  }
}

TEST_F(WebTransportTest, AWatchersChannelIsDecodedFromTheQuery) {
  // The first "channel" parameter wins, and its name must match exactly. Escapes are decoded but
  // "+" stays a plus, and a decoded zero byte is kept, hence the explicit length of 4. A broken
  // escape leaves the channel unnamed without stopping the upgrade.
  const struct {
    std::string target;
    // Tells an empty name, "channel=", from no name at all.
    bool named;
    std::string channel;
  } cases[] = {
      {"/watch?channel=lobby", true, "lobby"},
      {"/watch?x=1&channel=a%20b%2Bc&channel=second", true, "a b+c"},
      {"/watch?channel=a+b", true, "a+b"},
      {"/watch?channel=%3Cb%3E%00", true, std::string("<b>\0", 4)},
      {"/watch?channel=", true, ""},
      {"/watch", false, ""},
      {"/watch?channels=lobby", false, ""},
      {"/watch?channel=%zz", false, ""},
      {"/watch?channel=%4", false, ""},
  };
  for (const auto& c : cases) {
    WebTransport transport(site_, 0x7f000001, 0);
    FakeIo io;
    io.reads.push_back("GET " + c.target + UPGRADE.substr(9) + "\r\n");
    pump(transport, io);
    EXPECT_EQ(transport.phase(), WebTransport::Phase::UPGRADED) << c.target;
    EXPECT_TRUE(transport.watcher()) << c.target;
    // Fatal, because the optional is dereferenced just below.
    ASSERT_EQ(transport.watched_channel().has_value(), c.named) << c.target;
    if (c.named) {
      EXPECT_EQ(*transport.watched_channel(), c.channel) << c.target;
    }
  }
}

TEST_F(WebTransportTest, AWatchersEndsCloseWithTheirCodeAndReason) {
  const struct {
    EndReason reason;
    // Close opcode, length, two-byte code, then the reason text: 0x11 is 17, two for the code 1008
    // and 15 for "no such channel". The "channel closed" literal is split because a "c" right
    // after \xe9 would be read as another hex digit.
    std::string frame;
  } cases[] = {
      {EndReason::NoSuchChannel, std::string("\x88\x11\x03\xf0no such channel")},
      {EndReason::WatchersOnChannel,
       std::string("\x88\x23\x03\xf5too many watchers on this channel")},
      {EndReason::WatchersOnServer, std::string("\x88\x13\x03\xf5too many watchers")},
      {EndReason::ChannelClosed, std::string("\x88\x10\x03\xe9" "channel closed")},
      {EndReason::Shutdown, std::string("\x88\x02\x03\xe9")},
  };
  for (const auto& c : cases) {
    WebTransport transport(site_, 0x7f000001, 0);
    FakeIo io;
    io.reads.push_back("GET /watch?channel=x" + UPGRADE.substr(9) + "\r\n");
    pump(transport, io);
    io.written.clear();
    transport.on_end(c.reason, io);
    // Skipping four bytes leaves the reason text as the label; for Shutdown, whose frame is
    // exactly four bytes, it is empty.
    EXPECT_EQ(io.written, c.frame) << c.frame.substr(4);
  }
}

// Text cannot carry the game stream, so a player's text message ends its connection;
// a watcher's input is only dropped, whatever its kind, so its text is taken like bytes
// and the watch goes on.
TEST_F(WebTransportTest, AWatchersTextMessageIsInputAPlayersEndsIt) {
  const struct {
    const char* target;
    bool watcher;
  } cases[] = {{"/play", false}, {"/watch?channel=x", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    WebTransport transport(site_, 0x7f000001, 0);
    FakeIo io;
    std::string text = client_frame("pline 1 hi");
    // Replaces the binary opcode with 1, text, and keeps the final-fragment bit.
    text[0] = '\x81';
    io.reads.push_back(std::string("GET ") + c.target + UPGRADE.substr(9) + "\r\n" + text);
    pump(transport, io);
    std::string input;
    for (const std::string& piece : io.delivered) input += piece;
    // The 101 head and any frames share one output string, so they are parted at the blank line
    // before the frames are compared.
    const std::size_t head_end = io.written.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    const std::string frames = io.written.substr(head_end + 4);
    EXPECT_EQ(input, c.watcher ? "pline 1 hi" : "");
    EXPECT_EQ(frames, c.watcher ? "" : "\x88\x02\x03\xeb");  // close 1003
  }
}

// Matching is exact and case-sensitive: a trailing slash or capitals make the path an ordinary
// file request.
TEST(WebRoutes, NamedPathsExactlyAndFilesOtherwise) {
  EXPECT_EQ(route_of("/play"), WebRoute::PLAY);
  EXPECT_EQ(route_of("/watch"), WebRoute::WATCH);
  EXPECT_EQ(route_of("/watch/"), WebRoute::FILES);
  EXPECT_EQ(route_of("/play/"), WebRoute::FILES);
  EXPECT_EQ(route_of("/PLAY"), WebRoute::FILES);
  EXPECT_EQ(route_of("/"), WebRoute::FILES);
}

}  // namespace
