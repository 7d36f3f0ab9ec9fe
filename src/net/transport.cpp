// The plain transport: one read of at most READ_CHUNK bytes is one piece for the line
// framer, exactly as the framing rules count them.
#include "net/transport.h"

#include <cerrno>

#include "net/line_buffer.h"

Transport::Read PlainTransport::on_readable(TransportIo& io) {
  char buffer[READ_CHUNK];
  const ssize_t got = io.read(buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
  if (got <= 0) return Read::Closed;
  io.deliver(std::string_view(buffer, static_cast<std::size_t>(got)));
  return Read::Some;
}

PlainTransport& PlainTransport::shared() {
  // Never destroyed: sockets still open when the process exits end through it while
  // static objects are being torn down.
  static PlainTransport* const transport = new PlainTransport;
  return *transport;
}
