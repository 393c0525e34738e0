#pragma once

#include <string>
#include <string_view>

// The WebSocket bridge's own failure texts, spelt out once.
namespace kelo::net::ws::text {

inline constexpr std::string_view kSocketIsClosed = "socket is closed";
inline constexpr std::string_view kNoAddresses = "no addresses";
inline constexpr std::string_view kMissingHost = "missing host";
inline constexpr std::string_view kMissingPort = "missing port";
// The page load that asked for the connection is gone: nobody would read its events.
inline constexpr std::string_view kChannelClosed = "event channel is closed";

inline std::string unsupported_scheme(std::string_view scheme) {
  return "unsupported scheme " + std::string(scheme);
}

// `address` as socket_address_text writes it.
inline std::string connect_timeout(std::string_view address) {
  return "timeout connecting to " + std::string(address);
}

inline std::string handshake_timeout(std::string_view address) {
  return "timeout in the handshake with " + std::string(address);
}

}  // namespace kelo::net::ws::text
