// The transport seam: a connection whose bytes are not the game stream (here a toy
// door that inverts every byte and answers a greeting before it carries the stream)
// gives the line framer the decoded stream and the peer the encoded messages, with
// the same one-line-per-pass service, the same cut, and its own last words on the way
// out. Nothing above the socket table learns of it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "net/listener.h"
#include "net/send.h"
#include "net/transport.h"
#include "unit/fixture.h"

namespace {

const std::string FF = "\xff";

std::string inverted(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

// Until the peer says "HELLO\n" the door answers raw text (or refuses and closes);
// after it, each read is split in two pieces for the framer, so pieces and reads differ.
class InvertingDoor final : public Transport {
 public:
  Read on_readable(TransportIo& io) override {
    char buffer[4096];
    const ssize_t got = io.read(buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Nothing;
    if (got <= 0) return Read::Closed;
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (!open_) {
      if (bytes != "HELLO\n") {
        io.write("NO\n");
        return Read::Closed;
      }
      io.write("WELCOME\n");
      open_ = true;
      return Read::Some;
    }
    const std::string stream = inverted(bytes);
    const std::size_t half = stream.size() / 2;
    io.deliver(std::string_view(stream).substr(0, half));
    io.deliver(std::string_view(stream).substr(half));
    return Read::Some;
  }
  void send(std::string_view stream_bytes, TransportIo& io) override {
    io.write(inverted(stream_bytes));
  }
  void on_end(EndReason reason, TransportIo& io) override {
    io.write("BYE " + std::to_string(static_cast<int>(reason)) + "\n");
  }

 private:
  bool open_ = false;
};

class TransportTest : public ServerStateTest {
 protected:
  // One pass as the main loop runs it; "line" for each line served, "closed".
  std::vector<std::string> pass() {
    std::vector<std::string> served;
    server.sockets.begin_pass();
    EXPECT_TRUE(server.sockets.wait_for_ready(0));
    std::string line;
    for (const int fd : server.sockets.ready_sockets()) {
      const Take took = server.sockets.take_line(fd, line);
      if (took == Take::Line) served.push_back(line);
      if (took == Take::Closed) served.push_back("closed");
    }
    server.sockets.end_pass();
    return served;
  }
};

TEST_F(TransportTest, DecodedStreamIsFramedIntoLinesOnePerPass) {
  Peer& peer = connection();
  server.sockets.set_transport(peer.server_fd(), std::make_unique<InvertingDoor>());
  peer.send("HELLO\n");
  EXPECT_EQ(pass(), std::vector<std::string>{});
  EXPECT_EQ(peer.bytes(), "WELCOME\n");

  // Three lines in one read, delivered in two pieces: one line each pass, in order.
  peer.send(inverted("pline 1 one" + FF + "pline 1 two" + FF + "pline 1 three" + FF));
  EXPECT_EQ(pass(), std::vector<std::string>{"pline 1 one"});
  EXPECT_EQ(pass(), std::vector<std::string>{"pline 1 two"});
  EXPECT_EQ(pass(), std::vector<std::string>{"pline 1 three"});
  EXPECT_EQ(pass(), std::vector<std::string>{});
}

TEST_F(TransportTest, MessagesLeaveThroughTheTransportAfterTheCut) {
  Peer& peer = connection();
  server.sockets.set_transport(peer.server_fd(), std::make_unique<InvertingDoor>());
  Tprintf(peer.socket(), "%s\xff", std::string(2000, 'a').c_str());
  Tsend(peer.socket(), "ok" + FF);
  EXPECT_EQ(inverted(peer.bytes()), std::string(1021, 'a') + FF + "ok" + FF);
}

TEST_F(TransportTest, EndingAConnectionLetsTheTransportSpeakLast) {
  Peer& peer = connection();
  server.sockets.set_transport(peer.server_fd(), std::make_unique<InvertingDoor>());
  server.sockets.begin_pass();
  Tsend(peer.socket(), "playerleave 2" + FF);
  kill_socket(peer.socket(), EndReason::Kicked);
  Tsend(peer.socket(), "late" + FF);
  server.sockets.end_pass();
  EXPECT_EQ(peer.bytes(), inverted("playerleave 2" + FF) + "BYE 2\n");
  EXPECT_TRUE(peer.closed());
}

// A door that refuses before carrying anything answers in its own words and reports
// the connection closed; the answer still reaches the peer before the end.
TEST_F(TransportTest, RefusalInTheDoorsOwnWordsIsWrittenBeforeTheEnd) {
  Peer& peer = connection();
  server.sockets.set_transport(peer.server_fd(), std::make_unique<InvertingDoor>());
  peer.send("GET / HTTP/1.1\r\n\r\n");
  server.sockets.begin_pass();
  ASSERT_TRUE(server.sockets.wait_for_ready(0));
  std::string line;
  EXPECT_EQ(server.sockets.take_line(peer.server_fd(), line), Take::Closed);
  server.sockets.kill(peer.server_fd(), EndReason::Refused);
  server.sockets.end_pass();
  EXPECT_EQ(peer.bytes(), "NO\nBYE 3\n");
  EXPECT_TRUE(peer.closed());
}

std::unique_ptr<Transport> make_door() { return std::make_unique<InvertingDoor>(); }

// A second listener hands its door to every socket it accepts; the game port's
// listener keeps plain lines.
TEST_F(TransportTest, ListenerGivesEachAcceptedSocketItsDoor) {
  int port = 0;
  Socket listener;
  ASSERT_EQ(open_listener(server.sockets, port, "127.0.0.1", listener), 0);
  server.sockets.set_accept_transport(listener.fd(), make_door);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::uint64_t address = 0;
  Socket accepted = accept_connection(server.sockets, listener.fd(), address);
  ASSERT_TRUE(accepted);
  Tsend(accepted, "hi" + FF);
  char got[8] = {};
  ASSERT_EQ(::recv(client, got, sizeof got, 0), 3);
  EXPECT_EQ(std::string(got, 3), inverted("hi" + FF));
  ::close(client);
}

}  // namespace
