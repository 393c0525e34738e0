#include "net/dns/system_lookup.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/dns/ip_address.hpp"

namespace kelo::net {
namespace {

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class GetaddrinfoResolver final : public SystemResolver {
 public:
  Result<std::vector<boost::asio::ip::address>> addresses_of(const std::string& name) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int status = getaddrinfo(name.c_str(), "0", &hints, &raw);
    const std::unique_ptr<addrinfo, AddrinfoFree> list(raw);
    if (status != 0) {
      if (status == EAI_SYSTEM) return Failure{std::strerror(errno)};
      return Failure{gai_strerror(status)};
    }
    std::vector<boost::asio::ip::address> addresses;
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET) {
        sockaddr_in socket_address{};
        std::memcpy(&socket_address, entry->ai_addr, sizeof socket_address);
        boost::asio::ip::address_v4::bytes_type bytes{};
        std::memcpy(bytes.data(), &socket_address.sin_addr, bytes.size());
        addresses.emplace_back(boost::asio::ip::address_v4(bytes));
      } else if (entry->ai_family == AF_INET6) {
        sockaddr_in6 socket_address{};
        std::memcpy(&socket_address, entry->ai_addr, sizeof socket_address);
        boost::asio::ip::address_v6::bytes_type bytes{};
        std::memcpy(bytes.data(), &socket_address.sin6_addr, bytes.size());
        addresses.emplace_back(boost::asio::ip::address_v6(bytes));
      }
    }
    return addresses;
  }
};

}  // namespace

std::shared_ptr<SystemResolver> make_getaddrinfo_resolver() {
  return std::make_shared<GetaddrinfoResolver>();
}

Result<std::vector<boost::asio::ip::address>> system_lookup(SystemResolver& resolver,
                                                            const std::string& name) {
  if (std::optional<boost::asio::ip::address> literal = parse_ip_address(name)) {
    return std::vector<boost::asio::ip::address>{*literal};
  }
  Result<std::vector<boost::asio::ip::address>> answer = resolver.addresses_of(name);
  if (!answer) return Failure{"system lookup for " + name + " failed: " + answer.failure()};
  if (answer.value().empty()) return Failure{"no addresses for " + name};
  return answer;
}

}  // namespace kelo::net
