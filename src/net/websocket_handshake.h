// The opening handshake of a WebSocket (RFC 6455, version 13) on a request already read
// by the HTTP parser: whether the request is an upgrade we take, and the answer's
// Sec-WebSocket-Accept value (SHA-1 and base64 through nettle). No subprotocol and no
// extension is ever agreed, so every frame keeps its reserved bits clear.
#pragma once

#include <string>
#include <string_view>

#include "net/http_request.h"

constexpr std::string_view WEBSOCKET_VERSION = "13";

struct UpgradeCheck {
  int status = 0;          // 0: upgrade; otherwise the error status to answer
  std::string accept_key;  // set when status is 0
};

// 426 (with our version) for a request that is no upgrade at all or asks for another
// version; 400 for an upgrade that is malformed: HTTP/1.0, no "websocket" in Upgrade,
// no "upgrade" in Connection, a missing version, a key missing, repeated or not the
// base64 of 16 bytes.
UpgradeCheck check_websocket_upgrade(const HttpRequest& request);
// base64(SHA-1(key + the protocol's GUID)).
std::string websocket_accept_key(std::string_view key);
// Whether `key` is a valid Sec-WebSocket-Key: 24 characters of base64 that decode to
// exactly 16 bytes.
bool valid_websocket_key(std::string_view key);
