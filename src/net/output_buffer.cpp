// Output buffer: a string and the count of its bytes already written.
#include "net/output_buffer.h"

#include <new>

OutputBuffer::Append OutputBuffer::append(std::string_view bytes, std::size_t cap) {
  if (shut_) return Append::Shut;
  if (bytes.empty()) return Append::Queued;
  // With a cap of 100 and 60 bytes waiting, 40 more are queued but 41 shut the buffer; with
  // nothing waiting even 500 are taken.
  if (!empty() && size() + bytes.size() > cap) {
    shut();
    return Append::OverCap;
  }
  try {
    data_.append(bytes);
  } catch (const std::bad_alloc&) {
    return Append::NoMemory;
  }
  return Append::Queued;
}

void OutputBuffer::consume(std::size_t n) {
  sent_ += n < size() ? n : size();
  if (sent_ == data_.size()) {
    // Swapping with a temporary frees the storage, which clear() would normally keep.
    std::string().swap(data_);
    sent_ = 0;
  } else if (sent_ >= data_.size() / 2) {
    data_.erase(0, sent_);
    sent_ = 0;
  }
}

void OutputBuffer::shut() {
  std::string().swap(data_);
  sent_ = 0;
  shut_ = true;
}
