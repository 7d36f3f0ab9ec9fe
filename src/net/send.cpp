// Sending: the cut and the record of each message, then the connection's transport.
#include "net/send.h"

#include <cstdarg>
#include <string>

#include "core/format.h"
#include "core/log.h"
#include "wire/frame.h"

void Tsend(const Socket& socket, std::string_view text) {
  SocketTable* table = socket.table();
  if (table == nullptr) return;
  std::string cut;
  if (text.size() > SEND_CUT) {
    // A cut message keeps its closing 0xFF so it cannot merge with the next one.
    const bool framed = text.back() == MESSAGE_END;
    cut.assign(text.substr(0, framed ? SEND_CUT - 1 : SEND_CUT));
    if (framed) cut.push_back(MESSAGE_END);
    text = cut;
  }
  table->send_text(socket.fd(), text);
  if (text.size() >= SEND_LOG_MIN) {
    log_msg(10, "Tprintf(%d): %.*s\n", socket.fd(), static_cast<int>(text.size()), text.data());
  }
}

void Tprintf(const Socket& socket, const char* format, ...) {
  if (socket.table() == nullptr) return;
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  const std::string_view text = buffer.format(format, args);
  va_end(args);
  Tsend(socket, text);
}

void kill_socket(const Socket& socket, EndReason reason) {
  if (SocketTable* table = socket.table()) table->kill(socket.fd(), reason);
}
