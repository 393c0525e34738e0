#include "net/dns/ip_address.hpp"

#include <array>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelo::net {

std::optional<boost::asio::ip::address> parse_ip_address(std::string_view text) {
  // inet_pton wants a terminated string; a text with a NUL in it is no address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  boost::asio::ip::address_v4::bytes_type v4{};
  if (inet_pton(AF_INET, terminated.c_str(), v4.data()) == 1) {
    return boost::asio::ip::address(boost::asio::ip::address_v4(v4));
  }
  // inet_pton knows no zone index, which is what we want.
  boost::asio::ip::address_v6::bytes_type v6{};
  if (inet_pton(AF_INET6, terminated.c_str(), v6.data()) == 1) {
    return boost::asio::ip::address(boost::asio::ip::address_v6(v6));
  }
  return std::nullopt;
}

std::string address_text(const boost::asio::ip::address& address) {
  // glibc's inet_ntop writes RFC 5952 text: lower case, the first longest run of two or more
  // zero groups as "::", and IPv4-mapped addresses with a dotted tail.
  std::array<char, INET6_ADDRSTRLEN> buffer{};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    inet_ntop(AF_INET, bytes.data(), buffer.data(), buffer.size());
  } else {
    const auto bytes = address.to_v6().to_bytes();  // no zone index: the scope is not written
    inet_ntop(AF_INET6, bytes.data(), buffer.data(), buffer.size());
  }
  return std::string(buffer.data());
}

}  // namespace kelo::net
