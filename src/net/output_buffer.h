// The output of one connection as a value: bytes queued for the peer, taken from the
// front as the socket accepts them. It owns the cap (a peer that stopped reading is
// refused, not followed without end), the compaction of written bytes and the one way
// to stop output for good (shut). It makes no system call; the socket table writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class OutputBuffer {
 public:
  enum class Append {
    Queued,    // the bytes wait behind what was queued before
    OverCap,   // more than the cap would wait: nothing queued, the buffer is shut
    NoMemory,  // the bytes could not be stored: nothing queued, the buffer stays open
    Shut,      // the buffer was shut before: the bytes are dropped
  };

  // Queues `bytes` unless the peer already has output waiting and the total would pass
  // `cap`: a single message is always taken into an empty buffer, however long.
  Append append(std::string_view bytes, std::size_t cap);
  // The bytes still to be written, oldest first.
  std::string_view pending() const { return std::string_view(data_).substr(sent_); }
  std::size_t size() const { return data_.size() - sent_; }
  bool empty() const { return size() == 0; }
  // The socket took the first `n` pending bytes. Written bytes are dropped once they are
  // at least half of the storage, so each byte moves a bounded number of times, and an
  // emptied buffer gives its storage back, so an idle connection holds no output memory.
  void consume(std::size_t n);
  // Drops what waits and refuses every later append: the connection is ending.
  void shut();
  bool is_shut() const { return shut_; }
  // Bytes of storage held, written ones included (what an idle connection costs).
  std::size_t storage() const { return data_.capacity(); }

 private:
  std::string data_;
  std::size_t sent_ = 0;
  bool shut_ = false;
};
