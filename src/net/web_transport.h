// The web port's transport. A connection starts in the HTTP phase: its request head is
// read (at most 8 KiB, within 10 s of the accept), routed, and answered: a file of the
// web root or a plain error status, after which the connection ends once the answer is
// written; or, at /play and /watch, the WebSocket upgrade. From then on the socket carries
// WebSocket frames (net/websocket_session) and the transport hands the line framer the
// bytes of each binary message and wraps the game stream going out in binary messages,
// so the game stream inside is byte for byte the one of the game port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/forwarded_for.h"
#include "net/http_request.h"
#include "net/transport.h"
#include "net/websocket_session.h"

// How long a connection may take to send its request head.
constexpr std::int64_t WEB_HEAD_LIMIT_MS = 10 * 1000;
// The longest WebSocket message taken from a player (a player's lines are at most 1 KiB
// each); a longer one closes the connection with 1009.
constexpr std::size_t WEB_MESSAGE_MAX = 64u << 10;
// Bytes asked of one read of the socket.
constexpr std::size_t WEB_READ_CHUNK = 4096;

// An answer made by the layers above the transport (the status document, the
// metrics): a status (200, or the error to send), its content type and its body.
struct WebPage {
  int status = 404;
  std::string content_type;
  std::string body;
};
// Makes the page of a PAGE route for a client known by `address` (the forwarded one
// behind a trusted proxy). Start-up sets it; while it is empty those paths are 404.
using WebPageMaker = std::function<WebPage(std::string_view path, std::uint64_t address)>;

// What the web port serves, shared by its connections and renewed with the settings.
struct WebSite {
  std::string root;         // the directory of the page's files
  TrustedProxies trusted;   // reverse proxies whose X-Forwarded-For is believed
  TrustedProxies metrics_readers;  // who may read /metrics (metrics_from)
  WebPageMaker pages;
};

// Where a request goes. Files are the fallback; named paths come first.
enum class WebRoute { FILES, PLAY, WATCH, PAGE };
WebRoute route_of(std::string_view path);

class WebTransport final : public Transport {
 public:
  enum class Phase {
    HEAD,       // reading the request head
    ANSWERED,   // an answer is written; the connection ends once it is out
    UPGRADED,   // the WebSocket is open; the player (or watcher) waits for admission
  };

  // `peer`: the socket's address; `accepted_ms`: when it was accepted (the head's time
  // runs from there).
  WebTransport(const WebSite& site, std::uint64_t peer, std::int64_t accepted_ms);

  Read on_readable(TransportIo& io) override;
  void send(std::string_view stream_bytes, TransportIo& io) override;
  void on_end(EndReason reason, TransportIo& io) override;

  Phase phase() const { return phase_; }
  // The status of the answer written (0 before one).
  int answered_status() const { return answered_status_; }
  // The address the player is known by (the forwarded one behind a trusted proxy).
  std::uint64_t player_address() const { return player_address_; }
  // The request head's path, once read.
  const std::string& request_path() const { return path_; }
  // Opened at /watch: a watcher, not a player.
  bool watcher() const { return watcher_; }
  // The channel a watcher asked for (the query's decoded `channel`); nothing when the
  // query names none or spells it with a broken escape.
  const std::optional<std::string>& watched_channel() const { return watched_channel_; }
  std::int64_t head_deadline_ms() const { return head_deadline_ms_; }

 private:
  Read read_head(TransportIo& io);
  Read answer(int status, TransportIo& io);
  // 200 with that body (its head alone to a HEAD request).
  Read answer_ok(std::string_view content_type, std::string_view body, TransportIo& io);
  // A page the layers above make (WebRoute::PAGE).
  Read page(const HttpRequest& request, TransportIo& io);
  // The client's address: the peer's, or the one its trusted proxy forwards; nothing
  // when a trusted proxy's list cannot be read.
  std::optional<std::uint64_t> client_address(const HttpRequest& request) const;
  Read route(const HttpRequest& request, std::string_view after_head, TransportIo& io);
  Read read_frames(TransportIo& io);
  // Hands the payload to the framer in pieces of a read's size, and writes what the
  // session has to say (pongs, a close); Closed once the session is over.
  Read take_payload(std::string_view bytes, TransportIo& io, bool first_read);
  void write_frames(TransportIo& io);

  const WebSite& site_;
  Phase phase_ = Phase::HEAD;
  std::uint64_t peer_;
  std::uint64_t player_address_;
  std::int64_t head_deadline_ms_;
  int answered_status_ = 0;
  std::string head_;  // the head's bytes so far
  std::string path_;
  bool watcher_ = false;
  bool head_only_ = false;  // a HEAD request: every answer without its body
  std::optional<std::string> watched_channel_;
  std::unique_ptr<WebSocketSession> session_;
  std::string payload_;  // scratch: a read's message payload
  std::string frames_;   // scratch: frames to write
};
