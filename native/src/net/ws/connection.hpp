#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>

#include "command/request.hpp"
#include "net/ws/socket_table.hpp"
#include "result.hpp"

// Inside the WebSocket bridge: one connection, from its first TCP attempt to its release.
namespace kelo::net::ws {

// One entry of a connection's command queue.
struct WsCommand {
  enum class Kind { kText, kClose };
  Kind kind;
  std::string text;  // kText only
};

struct WsLimits {
  std::chrono::milliseconds connect_per_address;
  std::chrono::milliseconds handshake;
  std::chrono::milliseconds orphan_close;
};

using TlsContextFactory = std::function<std::shared_ptr<boost::asio::ssl::context>()>;
using ConnectDone = std::function<void(Result<std::uint32_t>)>;

// What the bridge shares with its connections (they hold it weakly: the table holds them).
struct BridgeState {
  boost::asio::any_io_executor executor;
  TlsContextFactory tls;
  WsLimits limits;
  SocketTable sockets;
  std::atomic<std::uint32_t> next_id{0};
};

// Where to connect, checked and resolved.
struct ConnectTarget {
  bool tls = false;
  std::string host;       // without IPv6 brackets: the name the certificate must carry
  std::string authority;  // the Host header: host and explicit port, without user information
  std::string target;     // path and query
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // in the resolver's order
};

// The queue side of a connection, as its sending ends see it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Any thread; never blocks. False once the writer has ended.
  virtual bool queue(WsCommand command) = 0;
  // The last sending end is gone: the writer stops once the queue is drained.
  virtual void senders_released() = 0;
};

// Starts connecting; `done` is called exactly once, on an executor thread: with the connection
// id once it is registered and `open` is sent, or with the failure text.
void start_connection(const std::shared_ptr<BridgeState>& bridge, ConnectTarget target,
                      std::shared_ptr<EventChannel> channel, ConnectDone done);

}  // namespace kelo::net::ws
