// HTTP-phase connections by descriptor, by deadline and by address.
#include "net/web_connections.h"

// The index entries are made before the move, which hands the connection's contents to the table.
void WebConnections::add(WebConnection connection) {
  const int fd = connection.socket.fd();
  by_deadline_.emplace(connection.deadline_ms, fd);
  if (connection.counted) ++counted_[connection.address];
  by_fd_.insert_or_assign(fd, std::move(connection));
}

// The pointer leads into the table itself, so it must not be used after take() removes that
// descriptor.
WebConnection* WebConnections::find(int fd) {
  const auto it = by_fd_.find(fd);
  return it == by_fd_.end() ? nullptr : &it->second;
}

WebConnection WebConnections::take(int fd) {
  const auto it = by_fd_.find(fd);
  if (it == by_fd_.end()) return {};
  WebConnection connection = std::move(it->second);
  by_fd_.erase(it);
  // The pair must match the stored deadline exactly, which is why answering() changes both
  // together.
  by_deadline_.erase({connection.deadline_ms, fd});
  answering_.erase(fd);
  if (connection.counted) {
    const auto count = counted_.find(connection.address);
    // An address leaves the map with its last counted connection, so the map doesn't keep zero
    // counts.
    if (count != counted_.end() && --count->second == 0) counted_.erase(count);
  }
  return connection;
}

void WebConnections::answering(int fd, std::int64_t now_ms) {
  WebConnection* connection = find(fd);
  if (connection == nullptr) return;
  // Erased while deadline_ms still holds the old value; afterwards the old pair could no longer be
  // found.
  by_deadline_.erase({connection->deadline_ms, fd});
  connection->deadline_ms = now_ms + WEB_ANSWER_LIMIT_MS;
  by_deadline_.emplace(connection->deadline_ms, fd);
  answering_.insert(fd);
}

std::vector<int> WebConnections::due(std::int64_t now_ms) const {
  std::vector<int> fds;
  for (const auto& [deadline, fd] : by_deadline_) {
    // Pairs sort by deadline first, so the rest are later still. With deadlines 100, 200 and 300,
    // now_ms 200 yields the first two.
    if (deadline > now_ms) break;
    fds.push_back(fd);
  }
  return fds;
}

std::size_t WebConnections::counted_from(std::uint64_t address) const {
  const auto it = counted_.find(address);
  return it == counted_.end() ? 0 : it->second;
}
