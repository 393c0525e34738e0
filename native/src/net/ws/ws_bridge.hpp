#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "command/request.hpp"
#include "net/resolve.hpp"
#include "net/ws/connection.hpp"
#include "result.hpp"

namespace kelo::net::ws {

// Each resolved address gets this long to accept the TCP connection.
inline constexpr std::chrono::milliseconds kConnectLimitPerAddress{8'000};
// The TLS and WebSocket handshakes together, from the moment TCP is connected.
inline constexpr std::chrono::milliseconds kHandshakeLimit{30'000};
// How long a connection whose page load is gone waits for the server's close before it drops
// the TCP connection.
inline constexpr std::chrono::milliseconds kOrphanCloseLimit{5'000};

inline constexpr WsLimits kDefaultLimits{kConnectLimitPerAddress, kHandshakeLimit,
                                         kOrphanCloseLimit};

// The TLS configuration of wss connections: the built-in roots, ALPN "http/1.1" only.
std::shared_ptr<boost::asio::ssl::context> default_ws_tls();

// The sending side of the page's connections, as ws_send and ws_close reach it.
class SocketSenders {
 public:
  virtual ~SocketSenders() = default;
  // Queues a text frame; false when the id is unknown or its writer has ended. Never blocks.
  virtual bool send(std::uint32_t id, std::string text) = 0;
  // Queues Close (if the id is known) and forgets the id. Never blocks.
  virtual void close(std::uint32_t id) = 0;
};

// The WebSocket bridge: the page's connections, their socket table and the counter of their ids
// (the first is 1). Connections run on `executor`, which the host's threads drive; each one on
// a strand of its own.
class WsBridge final : public SocketSenders {
 public:
  WsBridge(boost::asio::any_io_executor executor, ResolveHost resolve,
           TlsContextFactory tls = default_ws_tls, WsLimits limits = kDefaultLimits);
  WsBridge(const WsBridge&) = delete;
  WsBridge& operator=(const WsBridge&) = delete;

  // Opens a connection to a ws or wss `url` whose events go to `channel`. Blocks for the host
  // name lookup, so it runs on a worker thread. `done` is called exactly once: on this thread
  // for a failure before any TCP attempt, else on an executor thread, with the connection id
  // (registered, reader running, `open` sent) or the failure text. A channel that closes (its
  // page load went away) ends the attempt, or closes the connection it produced.
  void connect(std::string_view url, std::shared_ptr<EventChannel> channel, ConnectDone done);

  bool send(std::uint32_t id, std::string text) override;
  void close(std::uint32_t id) override;

  // Connections in the socket table.
  std::size_t size() const;

 private:
  ResolveHost resolve_;
  std::shared_ptr<BridgeState> state_;
};

}  // namespace kelo::net::ws
