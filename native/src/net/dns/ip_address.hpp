#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

// IP address texts as the resolver reads and writes them.
namespace kelo::net {

// An IPv4 address as four dotted decimal numbers, or an IPv6 address in any RFC 4291 text form.
// Zone indices ("fe80::1%eth0") and every other form are refused.
std::optional<boost::asio::ip::address> parse_ip_address(std::string_view text);

// IPv4 in dotted decimal, IPv6 in the compressed lower-case form of RFC 5952.
std::string address_text(const boost::asio::ip::address& address);

}  // namespace kelo::net
