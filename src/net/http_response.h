// The answers of the web port, as bytes: the plain error statuses (a short text body,
// then the connection closes), a file, and the WebSocket upgrade. Every answer says
// "Connection: close" but the upgrade: one request per connection keeps the web port's
// connections as simple to count and to time out as the game port's.
#pragma once

#include <string>
#include <string_view>

// The reason phrase of a status the web port sends ("Not Found"); "Error" for others.
std::string_view http_reason(int status);
// A plain error answer: "404 Not Found\n" as text/plain, with the fields the status
// calls for (Allow for 405; Upgrade and Sec-WebSocket-Version for 426). To a HEAD
// request the same head without the body.
enum class HttpBody { SENT, LEFT_OUT };
std::string http_error_response(int status, HttpBody body = HttpBody::SENT);
// The head of a file answer (200) of `length` bytes and that content type.
std::string http_file_head(std::string_view content_type, std::size_t length);
// "101 Switching Protocols" to a WebSocket with the Sec-WebSocket-Accept value.
std::string http_upgrade_response(std::string_view accept_key);
