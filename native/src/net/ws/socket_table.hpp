#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kelo::net::ws {

class Connection;

// The sending end of one connection's command queue. Queuing never blocks; it fails (false)
// once the connection's writer has ended. Handles to it are shared: when the last one goes, the
// writer sees its queue closed.
class WsSender {
 public:
  explicit WsSender(std::shared_ptr<Connection> connection);
  WsSender(const WsSender&) = delete;
  WsSender& operator=(const WsSender&) = delete;
  ~WsSender();

  bool send_text(std::string text);
  bool close();

 private:
  std::shared_ptr<Connection> connection_;
};

// Connection id to the sending end of its queue. Every access is one short lock section, and
// nothing else is locked or run while the lock is held.
class SocketTable {
 public:
  // Replaces (and drops) an entry already under `id`.
  void insert(std::uint32_t id, std::shared_ptr<WsSender> sender);
  // A second handle to the entry's sending end, or null for an unknown id.
  std::shared_ptr<WsSender> find(std::uint32_t id) const;
  void remove(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<WsSender>> entries_;
};

// What ws_close does: queues Close on the entry (if any), then removes it, in two separate lock
// sections.
void close_socket(SocketTable& table, std::uint32_t id);

}  // namespace kelo::net::ws
