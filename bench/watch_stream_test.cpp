// The load generator's watchers against the server library's own pieces: the upgrade
// request passes the web port's parser and handshake check, the frames of a server-role
// session come out as the game messages that went in however the bytes are cut, and a
// refusal, a ping or a broken stream ends the watcher the way it should.
#include "watch_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_request.h"
#include "net/http_response.h"
#include "net/websocket_handshake.h"
#include "net/websocket_session.h"

namespace {

using bench::WatchStream;

const std::string ACCEPTED = http_upgrade_response("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

// What a server-role session makes of these binary messages.
std::string server_frames(const std::vector<std::string>& messages) {
  WebSocketSession server(WebSocketSession::Role::SERVER, 1u << 20);
  for (const std::string& message : messages) server.send(message);
  std::string frames;
  server.take_output(frames);
  return frames;
}

// A close frame as a server sends it: unmasked, the code, then the reason.
std::string close_frame(std::uint16_t code, std::string_view reason) {
  std::string frame;
  frame += '\x88';
  frame += static_cast<char>(2 + reason.size());
  frame += static_cast<char>(code >> 8);
  frame += static_cast<char>(code & 0xff);
  frame += reason;
  return frame;
}

struct Fed {
  std::vector<std::string> messages;
};

void feed(WatchStream& stream, std::string_view bytes, Fed& fed) {
  stream.feed(bytes, [&](std::string_view message) { fed.messages.emplace_back(message); });
}

TEST(WatchStream, RequestPassesTheWebPortsUpgradeCheck) {
  const struct {
    const char* channel;
    const char* query;
  } cases[] = {
      {"lineblox", "channel=lineblox"},     {"lineblox17", "channel=lineblox17"},
      {"a b&c=d", "channel=a%20b%26c%3Dd"}, {"x#y?z%", "channel=x%23y%3Fz%25"},
      {"caf\xc3\xa9", "channel=caf%C3%A9"},
  };
  for (const auto& c : cases) {
    const std::string request = bench::watch_request(c.channel, "lineblox.local:31458");
    std::size_t length = 0;
    ASSERT_EQ(find_head_end(request, length), HeadEnd::COMPLETE) << c.channel;
    EXPECT_EQ(length, request.size());
    const HeadParse parsed = parse_request_head(request.substr(0, length));
    ASSERT_EQ(parsed.status, 0) << c.channel;
    EXPECT_EQ(parsed.request.path, "/watch");
    EXPECT_EQ(parsed.request.query, c.query);
    const UpgradeCheck upgrade = check_websocket_upgrade(parsed.request);
    EXPECT_EQ(upgrade.status, 0) << c.channel;
    EXPECT_EQ(upgrade.accept_key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  }
}

TEST(WatchStream, ChannelOfAGreeting) {
  const struct {
    const char* message;
    const char* nick;
    const char* channel;  // nullptr: no greeting of that nick
  } cases[] = {
      {"pline 0 \x0clb7\x04 \x0chas joined channel #lineblox2", "lb7", "lineblox2"},
      {"pline 0 \x0clb7\x04 \x0chas joined channel #lineblox", "lb7", "lineblox"},
      {"pline 0 \x0clb7\x04 \x0chas joined channel #lineblox", "lb70", nullptr},
      {"pline 0 \x0clb70\x04 \x0chas joined channel #lineblox", "lb7", nullptr},
      {"pline 0 \x0clb7\x04 \x0chas joined channel #", "lb7", nullptr},
      {"pline 1 \x0clb7\x04 \x0chas joined channel #lineblox", "lb7", nullptr},
      {"playerjoin 2 lb7", "lb7", nullptr},
  };
  for (const auto& c : cases) {
    const auto channel = bench::greeting_channel(c.message, c.nick);
    if (c.channel == nullptr) {
      EXPECT_FALSE(channel) << c.message;
    } else {
      ASSERT_TRUE(channel) << c.message;
      EXPECT_EQ(*channel, c.channel);
    }
  }
}

TEST(WatchStream, GameMessagesComeOutHoweverTheBytesAreCut) {
  // Short and full-field messages, one binary message holding two, a message split over
  // two binary messages, and payloads with 16-bit and 64-bit lengths.
  const std::string field(264, '0');
  const std::string long_line(70000, 'x');
  const std::vector<std::string> sent = {
      "playerjoin 1 lb0\xff",       "f 1 " + field + "\xff", "ingame\xff",
      "f 2 !333333\xfflvl 2 7\xff", "pline 0 hal",           "f\xff",
      "gmsg " + long_line + "\xff", "endgame\xff",
  };
  const std::vector<std::string> expected = {
      "playerjoin 1 lb0", "f 1 " + field,      "ingame",  "f 2 !333333", "lvl 2 7",
      "pline 0 half",     "gmsg " + long_line, "endgame",
  };
  const std::string frames = server_frames(sent);
  const std::string wire = ACCEPTED + frames;

  // Every cut point for the small messages; a few for the long one.
  std::vector<std::size_t> cuts;
  const std::size_t long_start = wire.find("gmsg ");
  for (std::size_t cut = 0; cut <= long_start + 16; ++cut) cuts.push_back(cut);
  for (const std::size_t cut : {long_start + 300, wire.size() - 12, wire.size() - 1}) {
    cuts.push_back(cut);
  }
  for (const std::size_t cut : cuts) {
    WatchStream stream;
    Fed fed;
    feed(stream, std::string_view(wire).substr(0, cut), fed);
    feed(stream, std::string_view(wire).substr(cut), fed);
    ASSERT_EQ(stream.state(), WatchStream::State::OPEN) << cut << ": " << stream.reason();
    ASSERT_EQ(fed.messages, expected) << "cut at " << cut;
    EXPECT_EQ(stream.messages(), 8u);
    EXPECT_EQ(stream.bytes(), wire.size());
  }
  // Byte by byte.
  WatchStream stream;
  Fed fed;
  for (const char byte : wire) feed(stream, std::string_view(&byte, 1), fed);
  EXPECT_EQ(fed.messages, expected);
}

TEST(WatchStream, RefusalsCloseWithTheirCodeAndReason) {
  const struct {
    std::uint16_t code;
    const char* reason;
  } cases[] = {
      {1008, "no such channel"},
      {1013, "too many watchers on this channel"},
      {1013, "too many watchers"},
  };
  for (const auto& c : cases) {
    WatchStream stream;
    Fed fed;
    // The close often comes in the same read as the answer.
    feed(stream, ACCEPTED + close_frame(c.code, c.reason) + server_frames({"late\xff"}), fed);
    EXPECT_EQ(stream.state(), WatchStream::State::CLOSED);
    EXPECT_EQ(stream.close_code(), c.code);
    EXPECT_EQ(stream.reason(), c.reason);
    EXPECT_TRUE(fed.messages.empty());
    EXPECT_FALSE(stream.finished());  // the reply is still to be written

    // The reply: a masked close frame echoing the code.
    std::string reply;
    stream.take_output(reply);
    EXPECT_TRUE(stream.finished());
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x88u);
    EXPECT_EQ(static_cast<unsigned char>(reply[1]), 0x82u);
    const auto unmasked = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(reply[6 + i]) ^
                                   static_cast<unsigned char>(reply[2 + i]));
    };
    EXPECT_EQ((unmasked(0) << 8) | unmasked(1), c.code);
  }
}

TEST(WatchStream, PingIsAnsweredWithAPongTheServerTakes) {
  WebSocketSession server(WebSocketSession::Role::SERVER, 1u << 20);
  server.ping("are you there");
  server.send("ingame\xff");
  std::string frames;
  server.take_output(frames);

  WatchStream stream;
  Fed fed;
  feed(stream, ACCEPTED + frames, fed);
  EXPECT_EQ(fed.messages, std::vector<std::string>{"ingame"});
  std::string reply;
  stream.take_output(reply);
  ASSERT_FALSE(reply.empty());
  std::string payload;
  server.receive(reply, payload);
  EXPECT_EQ(server.pongs_received(), 1u);
  EXPECT_FALSE(server.close_received());
  EXPECT_EQ(stream.state(), WatchStream::State::OPEN);
}

TEST(WatchStream, BrokenAnswersAndFramesFailTheWatcher) {
  const std::string ok_frame = server_frames({"ingame\xff"});
  const struct {
    std::string wire;
    const char* reason_part;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n404 Not Found\n", "404"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
       "Sec-WebSocket-Accept"},
      {"HTTP/1.1 101 Switching Protocols\r\n" + std::string(5000, 'x'), "no end"},
      {ACCEPTED + std::string("\x81\x02hi"), "text"},                   // a text message
      {ACCEPTED + std::string("\x82\x81\x01\x02\x03\x04x"), "masked"},  // masked
      {ACCEPTED + std::string("\x80\x01x"), "continuation"},            // nothing to continue
      {ACCEPTED + std::string("\x02\x01x\x82\x01y"), "inside"},         // new message inside one
      {ACCEPTED + std::string("\xc2\x01x"), "reserved"},                // RSV1 set
      {ACCEPTED + std::string("\x09\x00", 2), "control"},               // fragmented ping
      {ACCEPTED + std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), "bytes"},
  };
  for (const auto& c : cases) {
    WatchStream stream;
    Fed fed;
    feed(stream, c.wire, fed);
    feed(stream, ok_frame, fed);  // nothing is read after a failure
    EXPECT_EQ(stream.state(), WatchStream::State::FAILED) << c.reason_part;
    EXPECT_NE(stream.reason().find(c.reason_part), std::string::npos) << stream.reason();
    EXPECT_TRUE(fed.messages.empty()) << c.reason_part;
    EXPECT_TRUE(stream.finished());
  }
}

}  // namespace
