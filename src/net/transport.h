// The transport: what stands between a socket's bytes and the game stream, the bytes
// that the protocol side frames into lines (0xFF, net/line_buffer) and sends (net/send).
// On the game port the socket's bytes are the stream (PlainTransport). Another door
// (WebSocket, where the stream travels in binary messages after an HTTP upgrade) is one
// more Transport, given to the sockets its listener accepts; no handler knows which
// door a client came through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Why the server ends a connection; a transport that can say so to its peer (a closing
// frame) does, the plain one says nothing.
enum class EndReason : std::uint8_t {
  PeerLeft,   // end of file or an error: the peer is gone
  TimedOut,   // idle or never logged in
  Kicked,     // an operator's /kick
  Refused,    // the login or the admission failed
  Shutdown,   // the server stops
  // A watcher's ends: the channel asked for is not there, a limit on watchers, the
  // channel it watched is gone.
  NoSuchChannel,
  WatchersOnChannel,  // the channel has as many watchers as it takes
  WatchersOnServer,   // the server has as many watchers as it takes
  ChannelClosed,
};

// What a transport may do with its connection. Given to it for the duration of a call.
class TransportIo {
 public:
  // One read from the socket: bytes read, 0 at end of file, -1 with errno set.
  virtual ssize_t read(char* buffer, std::size_t size) = 0;
  // Bytes for the socket as they are (an HTTP answer, a frame): queued behind the
  // connection's earlier output and written at the end of the pass, within its cap.
  virtual void write(std::string_view bytes) = 0;
  // Game-stream bytes decoded from the socket, for the line framer. Each call is one
  // piece for the framer (a piece is cut at its first NUL, as a read is).
  virtual void deliver(std::string_view stream_bytes) = 0;

 protected:
  ~TransportIo() = default;
};

class Transport {
 public:
  enum class Read {
    Nothing,  // no byte waited (the read would block): the socket is not ready any more
    Some,     // bytes were taken (and possibly delivered)
    Closed,   // the peer is gone, or the transport ends the connection (after writing)
  };

  virtual ~Transport() = default;
  // The socket is readable: read (through `io`) and deliver what the stream gained.
  virtual Read on_readable(TransportIo& io) = 0;
  // Game-stream bytes (whole messages) to go out: write them as the socket carries them.
  virtual void send(std::string_view stream_bytes, TransportIo& io) = 0;
  // The server ends the connection; what is written here leaves before the end.
  virtual void on_end(EndReason reason, TransportIo& io) = 0;
};

// Makes the transport of each socket a listener accepts.
using TransportFactory = std::unique_ptr<Transport> (*)();

// The game port's transport: the socket's bytes are the stream, read in pieces of
// READ_CHUNK bytes. Stateless, so every plain connection shares one.
class PlainTransport final : public Transport {
 public:
  Read on_readable(TransportIo& io) override;
  void send(std::string_view stream_bytes, TransportIo& io) override { io.write(stream_bytes); }
  void on_end(EndReason, TransportIo&) override {}

  static PlainTransport& shared();
};
