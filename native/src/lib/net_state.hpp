#pragma once

#include <memory>

#include "lib/dns_control.hpp"

namespace kelo {

namespace net {
class HttpClient;  // the main HTTP client, built by the network stack
namespace ws {
class SocketSenders;  // the WebSocket bridge's sending side
}  // namespace ws
}  // namespace net

// The host's one managed state, reached by every net_ and ws_ command. A member left null is a
// module this build has not plugged in; its commands are then not handled.
struct Net {
  // The resolver state, shared with the main client's name resolution.
  std::shared_ptr<DnsControl> resolver;
  std::shared_ptr<net::HttpClient> client;
  // The socket table of the WebSocket bridge, for ws_send and ws_close.
  std::shared_ptr<net::ws::SocketSenders> sockets;
};

}  // namespace kelo
