#include "net/http/system_resolve.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelo::net::http {
namespace {

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string address_text(const addrinfo& entry) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* raw = nullptr;
  if (entry.ai_family == AF_INET) {
    raw = &reinterpret_cast<const sockaddr_in*>(entry.ai_addr)->sin_addr;
  } else {
    raw = &reinterpret_cast<const sockaddr_in6*>(entry.ai_addr)->sin6_addr;
  }
  if (inet_ntop(entry.ai_family, raw, text.data(), text.size()) == nullptr) return {};
  return text.data();
}

}  // namespace

Result<DnsResolution> system_resolve(std::string_view host) {
  const std::string name(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    return Failure{"system lookup for " + name + " failed: " + gai_strerror(status)};
  }
  const std::unique_ptr<addrinfo, AddrinfoFree> list(found);
  DnsResolution resolution{{}, DnsSource::system};
  std::vector<std::string> ipv6;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    std::string text = address_text(*entry);
    auto& bucket = entry->ai_family == AF_INET ? resolution.addresses : ipv6;
    if (!text.empty() && std::find(bucket.begin(), bucket.end(), text) == bucket.end()) {
      bucket.push_back(std::move(text));
    }
  }
  resolution.addresses.insert(resolution.addresses.end(), ipv6.begin(), ipv6.end());
  if (resolution.addresses.empty()) return Failure{"no addresses for " + name};
  return resolution;
}

}  // namespace kelo::net::http
