#include "net/ws/socket_table.hpp"

#include <utility>

#include "net/ws/connection.hpp"

namespace kelo::net::ws {

WsSender::WsSender(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

WsSender::~WsSender() {
  connection_->senders_released();
}

bool WsSender::send_text(std::string text) {
  return connection_->queue(WsCommand{WsCommand::Kind::kText, std::move(text)});
}

bool WsSender::close() {
  return connection_->queue(WsCommand{WsCommand::Kind::kClose, {}});
}

void SocketTable::insert(std::uint32_t id, std::shared_ptr<WsSender> sender) {
  std::shared_ptr<WsSender> replaced;
  {
    const std::lock_guard lock(mutex_);
    std::shared_ptr<WsSender>& entry = entries_[id];
    replaced = std::exchange(entry, std::move(sender));
  }
  // Dropped outside the lock: releasing a sending end wakes its writer.
}

std::shared_ptr<WsSender> SocketTable::find(std::uint32_t id) const {
  const std::lock_guard lock(mutex_);
  const auto entry = entries_.find(id);
  return entry == entries_.end() ? nullptr : entry->second;
}

void SocketTable::remove(std::uint32_t id) {
  std::shared_ptr<WsSender> dropped;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    dropped = std::move(entry->second);
    entries_.erase(entry);
  }
}

std::size_t SocketTable::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

void close_socket(SocketTable& table, std::uint32_t id) {
  if (const std::shared_ptr<WsSender> sender = table.find(id)) {
    (void)sender->close();  // a writer that has already ended needs no Close
  }
  table.remove(id);
}

}  // namespace kelo::net::ws
