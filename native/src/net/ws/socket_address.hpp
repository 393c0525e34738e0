#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace kelo::net::ws {

// "127.0.0.1:443", or "[::1]:443" for IPv6: the form the failure texts name an address in.
std::string socket_address_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace kelo::net::ws
