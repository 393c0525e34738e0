#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/dns_control.hpp"

namespace kelo {

namespace net {
class HttpClient;  // the main HTTP client, built by the network stack
}  // namespace net

// The sending end of one WebSocket connection's command queue. Queuing never blocks; it fails
// (false) once the connection's writer task has ended. The writer sees its queue closed when the
// last sending end is released.
class SocketSender {
 public:
  virtual ~SocketSender() = default;
  virtual bool send_text(std::string text) = 0;
  virtual bool close() = 0;
};

// Connection id to the sending end of its queue; every access is one short lock section.
class SocketTable {
 public:
  void insert(std::uint32_t id, std::shared_ptr<SocketSender> sender);
  // A second handle to the entry's sending end (null for an unknown id), taken under the lock.
  std::shared_ptr<SocketSender> find(std::uint32_t id) const;
  // Drops the table's sending end, if the id is still present.
  void remove(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<SocketSender>> entries_;
};

// The host's one managed state, reached by every net_ and ws_ command.
struct Net {
  // The resolver state, shared with the main client's name resolution.
  std::shared_ptr<DnsControl> resolver;
  std::shared_ptr<net::HttpClient> client;
  SocketTable sockets;
  // ws_connect takes the previous value plus one, so the first connection id is 1.
  std::atomic<std::uint32_t> next_id{0};
};

}  // namespace kelo
