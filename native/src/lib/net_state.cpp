#include "lib/net_state.hpp"

#include <utility>

namespace kelo {

void SocketTable::insert(std::uint32_t id, std::shared_ptr<SocketSender> sender) {
  const std::lock_guard lock(mutex_);
  entries_[id] = std::move(sender);
}

std::shared_ptr<SocketSender> SocketTable::find(std::uint32_t id) const {
  const std::lock_guard lock(mutex_);
  const auto entry = entries_.find(id);
  return entry == entries_.end() ? nullptr : entry->second;
}

void SocketTable::remove(std::uint32_t id) {
  std::shared_ptr<SocketSender> dropped;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    dropped = std::move(entry->second);
    entries_.erase(entry);
  }
  // Released outside the lock: the writer may react to its queue closing at once.
}

std::size_t SocketTable::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kelo
