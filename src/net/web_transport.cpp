// The web port's transport: the request head, the router, the answers, and the
// WebSocket phase. One request per connection: an answer always closes, so a
// connection's life is the head's ten seconds, the answer's writing, or a game.
#include "net/web_transport.h"

#include <cerrno>

#include "core/log.h"
#include "net/http_response.h"
#include "net/line_buffer.h"
#include "net/listener.h"
#include "net/static_files.h"
#include "net/websocket_handshake.h"
#include "wire/to_client.h"

namespace {

constexpr char LOG_WEB_REFUSED[] = "Web(%s): %d for %s\n";
constexpr char LOG_WEB_SERVED[] = "Web(%s): %d for %s\n";
// /watch?channel=NAME
constexpr std::string_view WATCH_CHANNEL_FIELD = "channel";

struct RouteRow {
  std::string_view path;
  WebRoute route;
};

// The named paths of the web port, tested in order; any other path is a file. Exact
// matches: "/play/" or "/play.html" are files (and most likely missing).
constexpr RouteRow ROUTES[] = {
    {"/play", WebRoute::PLAY},
    {"/watch", WebRoute::WATCH},
    {"/status.json", WebRoute::PAGE},
    {"/metrics", WebRoute::PAGE},
};

struct CloseFrame {
  std::uint16_t code;
  std::string_view reason;
};

CloseFrame close_frame(EndReason reason) {
  switch (reason) {
    case EndReason::Shutdown:
      return {WS_CLOSE_GOING_AWAY, {}};
    case EndReason::NoSuchChannel:
      return {WS_CLOSE_POLICY, CLOSE_NO_SUCH_CHANNEL};
    case EndReason::WatchersOnChannel:
      return {WS_CLOSE_TRY_LATER, CLOSE_WATCHERS_ON_CHANNEL};
    case EndReason::WatchersOnServer:
      return {WS_CLOSE_TRY_LATER, CLOSE_WATCHERS_ON_SERVER};
    case EndReason::ChannelClosed:
      return {WS_CLOSE_GOING_AWAY, CLOSE_CHANNEL_CLOSED};
    case EndReason::PeerLeft:
    case EndReason::TimedOut:
    case EndReason::Kicked:
    case EndReason::Refused:
      break;
  }
  return {WS_CLOSE_NORMAL, {}};
}

}  // namespace

WebRoute route_of(std::string_view path) {
  for (const RouteRow& row : ROUTES) {
    if (row.path == path) return row.route;
  }
  return WebRoute::FILES;
}

WebTransport::WebTransport(const WebSite& site, std::uint64_t peer, std::int64_t accepted_ms)
    : site_(site),
      peer_(peer),
      player_address_(peer),
      head_deadline_ms_(accepted_ms + WEB_HEAD_LIMIT_MS) {}

Transport::Read WebTransport::on_readable(TransportIo& io) {
  switch (phase_) {
    case Phase::HEAD:
      return read_head(io);
    case Phase::UPGRADED:
      return read_frames(io);
    case Phase::ANSWERED:
      break;
  }
  return Read::Closed;
}

Transport::Read WebTransport::read_head(TransportIo& io) {
  char buffer[WEB_READ_CHUNK];
  const ssize_t n = io.read(buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
  if (n <= 0) return Read::Closed;
  head_.append(buffer, static_cast<std::size_t>(n));
  std::size_t length = 0;
  switch (find_head_end(head_, length)) {
    case HeadEnd::INCOMPLETE:
      return Read::Some;
    case HeadEnd::TOO_LARGE:
      return answer(431, io);
    case HeadEnd::COMPLETE:
      break;
  }
  HeadParse parsed = parse_request_head(std::string_view(head_).substr(0, length));
  path_ = parsed.request.path;
  head_only_ = parsed.request.method == "HEAD";
  if (parsed.status != 0) return answer(parsed.status, io);
  const std::string after_head = head_.substr(length);
  head_.clear();
  head_.shrink_to_fit();
  return route(parsed.request, after_head, io);
}

Transport::Read WebTransport::route(const HttpRequest& request, std::string_view after_head,
                                    TransportIo& io) {
  switch (route_of(request.path)) {
    case WebRoute::FILES: {
      StaticFile file = read_static_file(site_.root, request.path);
      if (file.status != 200) return answer(file.status, io);
      return answer_ok(file.content_type, file.body, io);
    }
    case WebRoute::PAGE:
      return page(request, io);
    case WebRoute::WATCH:
      watcher_ = true;
      watched_channel_ = query_value(request.query, WATCH_CHANNEL_FIELD);
      break;
    case WebRoute::PLAY:
      break;
  }
  // The answer to a HEAD of a WebSocket's address is the one to a plain GET of it: a
  // connection never becomes a WebSocket without a GET.
  if (head_only_) return answer(426, io);
  const UpgradeCheck upgrade = check_websocket_upgrade(request);
  if (upgrade.status != 0) return answer(upgrade.status, io);
  const auto address = client_address(request);
  if (!address) return answer(400, io);
  player_address_ = *address;
  io.write(http_upgrade_response(upgrade.accept_key));
  session_ = std::make_unique<WebSocketSession>(WebSocketSession::Role::SERVER, WEB_MESSAGE_MAX);
  // A watcher's input is dropped (and logged) whatever it is: a text message is no
  // reason to end its watch.
  if (watcher_) session_->take_text_too();
  phase_ = Phase::UPGRADED;
  // The first piece the framer gets in this call is framed at once, and the player is
  // not admitted yet: an empty piece goes first, so frames that came with the head wait
  // with the rest of the stream until the player's input is watched.
  io.deliver({});
  return take_payload(after_head, io, true);
}

std::optional<std::uint64_t> WebTransport::client_address(const HttpRequest& request) const {
  std::vector<std::string_view> forwarded;
  for (const auto& [name, value] : request.fields) {
    if (name == "x-forwarded-for") forwarded.push_back(value);
  }
  return forwarded_client(peer_, forwarded, site_.trusted);
}

Transport::Read WebTransport::page(const HttpRequest& request, TransportIo& io) {
  const auto address = client_address(request);
  if (!address) return answer(400, io);
  player_address_ = *address;
  const WebPage made = site_.pages ? site_.pages(request.path, *address) : WebPage{};
  if (made.status != 200) return answer(made.status, io);
  return answer_ok(made.content_type, made.body, io);
}

Transport::Read WebTransport::answer_ok(std::string_view content_type, std::string_view body,
                                        TransportIo& io) {
  std::string whole = http_file_head(content_type, body.size());
  if (!head_only_) whole += body;
  io.write(whole);
  answered_status_ = 200;
  phase_ = Phase::ANSWERED;
  log_msg(6, LOG_WEB_SERVED, dotted_address(peer_).c_str(), 200, path_.c_str());
  return Read::Closed;
}

Transport::Read WebTransport::answer(int status, TransportIo& io) {
  io.write(http_error_response(status, head_only_ ? HttpBody::LEFT_OUT : HttpBody::SENT));
  answered_status_ = status;
  phase_ = Phase::ANSWERED;
  log_msg(4, LOG_WEB_REFUSED, dotted_address(peer_).c_str(), status,
          path_.empty() ? "-" : path_.c_str());
  return Read::Closed;
}

Transport::Read WebTransport::read_frames(TransportIo& io) {
  char buffer[WEB_READ_CHUNK];
  const ssize_t n = io.read(buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
  if (n <= 0) return Read::Closed;
  return take_payload(std::string_view(buffer, static_cast<std::size_t>(n)), io, false);
}

Transport::Read WebTransport::take_payload(std::string_view bytes, TransportIo& io,
                                           bool first_read) {
  payload_.clear();
  if (!bytes.empty()) session_->receive(bytes, payload_);
  // Pieces of at most a game port read, so a long run of bytes is cut into lines just
  // as it would be there.
  std::string_view rest = payload_;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, READ_CHUNK);
    io.deliver(piece);
    rest.remove_prefix(piece.size());
  }
  write_frames(io);
  if (session_->finished()) return Read::Closed;
  (void)first_read;
  return Read::Some;
}

void WebTransport::write_frames(TransportIo& io) {
  frames_.clear();
  session_->take_output(frames_);
  if (!frames_.empty()) io.write(frames_);
}

void WebTransport::send(std::string_view stream_bytes, TransportIo& io) {
  // Nothing of the game stream goes out before the WebSocket is open.
  if (phase_ != Phase::UPGRADED) return;
  session_->send(stream_bytes);
  write_frames(io);
}

void WebTransport::on_end(EndReason reason, TransportIo& io) {
  switch (phase_) {
    case Phase::HEAD:
      // A head that did not come in time, or a connection refused at its accept.
      if (reason == EndReason::TimedOut) {
        answer(408, io);
      } else if (reason == EndReason::Refused) {
        answer(503, io);
      }
      break;
    case Phase::ANSWERED:
      break;
    case Phase::UPGRADED:
      if (reason != EndReason::PeerLeft) {
        const CloseFrame frame = close_frame(reason);
        session_->close(frame.code, frame.reason);
      }
      write_frames(io);
      break;
  }
}
