// WebSocket: the handshake's checks (RFC 6455 sample key, bad versions, missing or
// malformed keys) and the session's frames, a server session against a client session
// or against hand-made frames (unmasked, oversized, text, interleaved control frames).
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "net/http_request.h"
#include "net/websocket_handshake.h"
#include "net/websocket_session.h"

namespace {

// The handshake half feeds request heads through parse_request_head into check_websocket_upgrade
// and compares the status that comes back, where 0 means the upgrade is taken. The session half
// works on strings alone: receive takes wire bytes and appends finished payload to the caller's
// string, while take_output hands over the bytes a session has queued. Replies such as pongs and
// close frames therefore stay in the session until a test takes them. Pair joins two sessions this
// way, and masked_frame builds the input that tests give a lone server.
TEST(WebSocketAccept, MatchesTheProtocolsSample) {
  EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// request_line comes last and has a default, so a row names it only to change it, as http10 does.
// A status of 0 expects the upgrade to be taken; another value is the HTTP status of the refusal.
struct UpgradeCase {
  const char* name;
  std::string fields;  // after the request line
  int status;
  std::string request_line = "GET /play HTTP/1.1\r\n";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.name; }

class Upgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(Upgrade, IsTakenOrRefusedWithItsStatus) {
  const HeadParse parsed =
      parse_request_head(GetParam().request_line + GetParam().fields + "\r\n");
  // Each row must be a well-formed request head, so that a refusal comes from the upgrade check
  // and not from the parser.
  ASSERT_EQ(parsed.status, 0);
  const UpgradeCheck check = check_websocket_upgrade(parsed.request);
  EXPECT_EQ(check.status, GetParam().status);
  if (check.status == 0) {
    // One constant serves every accepted row because they all send KEY.
    EXPECT_EQ(check.accept_key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  }
}

const std::string HOST = "Host: lineblox.local:31458\r\n";
const std::string KEY = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
const std::string V13 = "Sec-WebSocket-Version: 13\r\n";
const std::string UPGRADE = "Upgrade: websocket\r\nConnection: Upgrade\r\n";

// The 426 rows ask for no upgrade or name a version other than 13; a version that is missing or
// given twice gets 400. The 17-byte key is 24 characters long, just like the good 16-byte one, so
// the length of the text alone can't tell them apart: the decoded size has to be checked.
INSTANTIATE_TEST_SUITE_P(
    Table, Upgrade,
    ::testing::Values(
        UpgradeCase{"browser", HOST + UPGRADE + KEY + V13 + "Origin: http://x\r\n", 0},
        UpgradeCase{"tokens_in_lists_any_case",
                    HOST + "upgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n" + KEY + V13, 0},
        UpgradeCase{"plain_get", HOST, 426},
        UpgradeCase{"version_8", HOST + UPGRADE + KEY + "Sec-WebSocket-Version: 8\r\n", 426},
        UpgradeCase{"version_14", HOST + UPGRADE + KEY + "Sec-WebSocket-Version: 14\r\n", 426},
        UpgradeCase{"two_versions", HOST + UPGRADE + KEY + V13 + V13, 400},
        UpgradeCase{"version_missing", HOST + UPGRADE + KEY, 400},
        UpgradeCase{"key_missing", HOST + UPGRADE + V13, 400},
        UpgradeCase{"two_keys", HOST + UPGRADE + KEY + KEY + V13, 400},
        UpgradeCase{"key_too_short", HOST + UPGRADE + "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\n" + V13, 400},
        UpgradeCase{"key_not_base64", HOST + UPGRADE + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ*==\r\n" + V13, 400},
        UpgradeCase{"key_17_bytes", HOST + UPGRADE + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZTE=\r\n" + V13, 400},
        UpgradeCase{"no_connection_upgrade", HOST + "Upgrade: websocket\r\n" + KEY + V13, 400},
        UpgradeCase{"other_upgrade", HOST + "Upgrade: h2c\r\nConnection: Upgrade\r\n" + KEY + V13, 400},
        UpgradeCase{"http10", HOST + UPGRADE + KEY + V13, 400, "GET /play HTTP/1.0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server session and a client session joined by strings.
struct Pair {
  // The server's cap is small enough for tests to exceed with little data; the client's is far
  // larger.
  WebSocketSession server{WebSocketSession::Role::SERVER, 1024};
  WebSocketSession client{WebSocketSession::Role::CLIENT, 1 << 20};
  std::string to_server;  // payload the server took
  std::string to_client;

  // Carries the client's frames to the server, `step` bytes at a time, and back.
  void exchange(std::size_t step = 1 << 20) {
    std::string bytes;
    client.take_output(bytes);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      server.receive(std::string_view(bytes).substr(at, step), to_server);
    }
    // Only the server's replies travel back here. Anything the client queues in answer to them
    // waits for the next exchange.
    std::string back;
    server.take_output(back);
    client.receive(back, to_client);
  }
};

TEST(WebSocketSession, CarriesBinaryMessagesBothWaysWhateverTheCuts) {
  // The literal is cut before "f 1" because a hex escape takes in every hex digit after it: \xff
  // followed directly by f would be read as one escape.
  const std::string game = "playerjoin 1 ann\xff" "team 1 \xff" "f 1 !\x01\x02\xff";
  // Steps of 1 and 3 bytes split frames inside their headers and payloads, so the server has to
  // keep its parsing state between calls. The last step delivers everything in one call.
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    Pair pair;
    pair.client.send(game);
    pair.client.send("pline 1 hi\xff");
    pair.exchange(step);
    // Payloads are appended with no mark between messages; the 0xFF bytes inside them are what
    // separates the game's lines.
    EXPECT_EQ(pair.to_server, game + "pline 1 hi\xff") << step;
    pair.server.send("\xff\xff");
    pair.exchange();
    EXPECT_EQ(pair.to_client, "\xff\xff");
    EXPECT_FALSE(pair.server.reading_done());
  }
}

TEST(WebSocketSession, ReassemblesContinuationFrames) {
  Pair pair;
  const std::string payload(1000, '\xff');
  // 142 pieces of 7 bytes make 994, and a last piece of 6 completes the 1000, which stays under
  // the server's cap of 1024.
  pair.client.send_fragmented(payload, 7);
  std::string frames;
  pair.client.take_output(frames);
  // 143 frames: a first binary frame and continuations, each with its own header.
  EXPECT_GT(frames.size(), payload.size() + 142 * 2);
  EXPECT_EQ(static_cast<unsigned char>(frames[0]), 0x02);  // binary, not final
  std::string got;
  pair.server.receive(frames, got);
  EXPECT_EQ(got, payload);
  EXPECT_FALSE(pair.server.reading_done());
}

// Hand-made client frames: a byte for FIN and opcode, a masked length, a zero mask
// (so the payload is sent as it is).
std::string masked_frame(unsigned char first, const std::string& payload) {
  std::string frame(1, static_cast<char>(first));
  // The length shares its byte with the mask bit, so the payload may be at most 125 bytes: 126 and
  // 127 announce a longer length field. A payload of 100 gives 0x80 | 0x64 = 0xe4.
  frame += static_cast<char>(0x80 | payload.size());
  frame += std::string(4, '\0');
  return frame + payload;
}

struct CloseCase {
  const char* name;
  std::string frames;
  std::string payload_before;  // taken before the close
  std::string close_frame;     // what the server answers
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ServerCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ServerCloses, WithTheRightCodeAndReadsNoMore) {
  WebSocketSession server(WebSocketSession::Role::SERVER, 1024);
  std::string payload;
  server.receive(GetParam().frames, payload);
  EXPECT_EQ(payload, GetParam().payload_before);
  // Checked before the output is taken: reading stops as soon as the bad frame is seen, while the
  // close frame is still queued.
  EXPECT_TRUE(server.reading_done());
  std::string out;
  server.take_output(out);
  EXPECT_EQ(out, GetParam().close_frame);
  // After such an error the server is finished once its close frame is taken, without waiting for
  // the peer's reply.
  EXPECT_TRUE(server.finished());
  // A valid frame that arrives afterwards must add nothing to the payload.
  server.receive(masked_frame(0x82, "late"), payload);
  EXPECT_EQ(payload, GetParam().payload_before);
}

std::string oversized() {
  // 1025 bytes: a 16-bit length (126), masked.
  std::string frame = "\x82\xfe\x04\x01";
  // The length bytes before this mask are 0x04 0x01, or 4 * 256 + 1 = 1025, one over the cap.
  // masked_frame can't write a 16-bit length, so the frame is built by hand.
  frame += std::string(4, '\0');
  return frame + std::string(1025, 'a');
}

std::string oversized_in_fragments() {
  // Each frame is well under the cap of 1024; only the sum breaks it. Ten frames hold 1000 bytes
  // and the eleventh brings 1100, so the server must count across fragments.
  std::string frames = masked_frame(0x02, std::string(100, 'a'));
  for (int i = 0; i < 9; ++i) frames += masked_frame(0x00, std::string(100, 'a'));
  return frames + masked_frame(0x80, std::string(100, 'a'));  // 1100 in all
}

// 0x88 is FIN with the close opcode, 2 is the unmasked payload length, and the code follows high
// byte first: 0x03ea is 1002.
const std::string CLOSE_1002 = "\x88\x02\x03\xea";
const std::string CLOSE_1003 = "\x88\x02\x03\xeb";
const std::string CLOSE_1009 = "\x88\x02\x03\xf1";

INSTANTIATE_TEST_SUITE_P(
    Table, ServerCloses,
    ::testing::Values(
        CloseCase{"unmasked_client_frame", masked_frame(0x82, "ok") + "\x82\x03" "abc", "ok",
                  CLOSE_1002},
        CloseCase{"text_message", masked_frame(0x81, "hello"), "", CLOSE_1003},
        CloseCase{"message_over_the_cap", oversized(), "", CLOSE_1009},
        CloseCase{"fragments_over_the_cap", oversized_in_fragments(), "", CLOSE_1009},
        CloseCase{"reserved_bit", masked_frame(0xc2, "x"), "", CLOSE_1002},
        CloseCase{"continuation_without_start", masked_frame(0x80, "x"), "", CLOSE_1002},
        CloseCase{"new_message_inside_fragments",
                  masked_frame(0x02, "a") + masked_frame(0x82, "b"), "", CLOSE_1002},
        CloseCase{"fragmented_ping", masked_frame(0x09, "p"), "", std::string("\x88\x00", 2)},
        CloseCase{"unknown_opcode", masked_frame(0x83, "x"), "", CLOSE_1002}),
    [](const auto& info) { return std::string(info.param.name); });

// A message sent a byte a frame, never finished: what the server holds for it is its
// bytes, not a frame's worth of bookkeeping per byte (that was about 6 MB for 60,000
// frames), and the message is still whole once it ends.
TEST(WebSocketSession, TinyFragmentsCostNoMoreThanTheirBytes) {
  constexpr int FRAMES = 60000;
  std::string frames = masked_frame(0x02, "a");
  for (int i = 1; i < FRAMES; ++i) frames += masked_frame(0x00, "a");
  // The cap of 65536 leaves room for the 60001 bytes of the whole message.
  WebSocketSession server(WebSocketSession::Role::SERVER, 64u << 10);
  std::string payload;
  // Read after the input and the session exist, so the difference covers only what receive
  // allocates and keeps.
  const std::size_t before = mallinfo2().uordblks;
  server.receive(frames, payload);
  const std::size_t held = mallinfo2().uordblks - before;
  // 512 KiB is under 9 bytes for each payload byte: room for a buffer that grows ahead of its
  // content, but not for a record per frame.
  EXPECT_LT(held, 512u << 10) << "bytes held for a message of " << FRAMES << " bytes";
  EXPECT_EQ(payload, "");
  EXPECT_FALSE(server.reading_done());
  server.receive(masked_frame(0x80, "b"), payload);
  EXPECT_EQ(payload, std::string(FRAMES, 'a') + "b");
}

TEST(WebSocketSession, AnswersPingsEvenBetweenFragments) {
  WebSocketSession server(WebSocketSession::Role::SERVER, 1024);
  std::string payload;
  // The ping falls between the two halves of a message; it must be answered without ending or
  // altering the "abc" being assembled.
  server.receive(masked_frame(0x02, "ab") + masked_frame(0x89, "hi") + masked_frame(0x80, "c"),
                 payload);
  EXPECT_EQ(payload, "abc");
  std::string out;
  server.take_output(out);
  EXPECT_EQ(out, "\x8a\x02hi");  // the pong carries the ping's payload
  EXPECT_FALSE(server.reading_done());

  Pair pair;
  pair.client.ping("x");
  pair.exchange();
  EXPECT_EQ(pair.client.pongs_received(), 1u);
}

TEST(WebSocketSession, ClosingHandshakeFromTheClient) {
  Pair pair;
  pair.client.send("a\xff");
  pair.client.close(WS_CLOSE_NORMAL);
  // One exchange is enough: the message and the close go over, and the server's reply comes back
  // in the same call.
  pair.exchange();
  EXPECT_EQ(pair.to_server, "a\xff");
  EXPECT_TRUE(pair.server.close_received());
  EXPECT_EQ(pair.server.close_code_received(), WS_CLOSE_NORMAL);
  EXPECT_TRUE(pair.server.close_sent());  // the reply went with the exchange
  EXPECT_TRUE(pair.server.finished());
  EXPECT_TRUE(pair.client.close_received());
  pair.server.send("late\xff");  // nothing after the close
  std::string out;
  pair.server.take_output(out);
  EXPECT_EQ(out, "");
}

TEST(WebSocketSession, ClosingHandshakeFromTheServer) {
  Pair pair;
  pair.server.send("bye\xff");
  pair.server.close(WS_CLOSE_GOING_AWAY);
  std::string out;
  pair.server.take_output(out);
  // The server's frames are unmasked, so the payload follows the length byte directly. The close
  // code 0x03e9 is 1001.
  EXPECT_EQ(out, std::string("\x82\x04" "bye\xff") + "\x88\x02\x03\xe9");
  EXPECT_TRUE(pair.server.close_sent());
  EXPECT_FALSE(pair.server.finished());  // waits for the peer's reply
  pair.client.receive(out, pair.to_client);
  EXPECT_EQ(pair.to_client, "bye\xff");
  // The client queued its close reply when it received the server's frames; this carries it over
  // and lets the server finish.
  pair.exchange();
  EXPECT_TRUE(pair.server.close_received());
  EXPECT_TRUE(pair.server.finished());
}

}  // namespace
