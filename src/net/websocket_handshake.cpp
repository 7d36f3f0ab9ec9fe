// The handshake's checks in the order RFC 6455 (4.2.1) lists them. The Origin field is
// not checked: the game has no cookies or sessions a foreign page could borrow, and
// players may well open it from another site's link.
#include "net/websocket_handshake.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t KEY_BYTES = 16;
constexpr std::size_t KEY_TEXT = 24;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

bool valid_websocket_key(std::string_view key) {
  if (key.size() != KEY_TEXT || key.substr(KEY_TEXT - 2) != "==") return false;
  for (char c : key.substr(0, KEY_TEXT - 2)) {
    if (!is_base64_char(c)) return false;
  }
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::array<std::uint8_t, BASE64_DECODE_LENGTH(KEY_TEXT)> decoded{};
  std::size_t length = decoded.size();
  if (base64_decode_update(&ctx, &length, decoded.data(), key.size(), key.data()) != 1 ||
      base64_decode_final(&ctx) != 1) {
    return false;
  }
  return length == KEY_BYTES;
}

std::string websocket_accept_key(std::string_view key) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_update(&ctx, WEBSOCKET_GUID.size(),
              reinterpret_cast<const std::uint8_t*>(WEBSOCKET_GUID.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  sha1_digest(&ctx, digest.size(), digest.data());
  std::string encoded(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE), '\0');
  base64_encode_raw(encoded.data(), digest.size(), digest.data());
  return encoded;
}

UpgradeCheck check_websocket_upgrade(const HttpRequest& request) {
  UpgradeCheck check;
  const bool asks_upgrade = !request.fields.empty() &&
                            (request.field_has_token("upgrade", "websocket") ||
                             request.field_has_token("connection", "upgrade"));
  if (!asks_upgrade) {
    check.status = 426;  // a plain GET of the game's address: say what it takes
    return check;
  }
  const auto version = request.field("sec-websocket-version");
  if (version && *version != WEBSOCKET_VERSION) {
    check.status = 426;
    return check;
  }
  const auto key = request.field("sec-websocket-key");
  if (request.minor_version != 1 || !request.field_has_token("upgrade", "websocket") ||
      !request.field_has_token("connection", "upgrade") || !version || !key ||
      !valid_websocket_key(*key)) {
    check.status = 400;
    return check;
  }
  check.accept_key = websocket_accept_key(*key);
  return check;
}
