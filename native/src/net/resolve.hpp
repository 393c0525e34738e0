#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace kelo::net {

// Where a resolution came from.
enum class DnsSource : std::uint8_t { literal, cache, doh, system, systemFallback };

// The answer of one host-name lookup: address texts in the order they are to be tried
// (IPv4 dotted decimal, IPv6 in the RFC 5952 form without brackets).
struct DnsResolution {
  std::vector<std::string> addresses;
  DnsSource source = DnsSource::literal;
};

// The one host-name lookup of the HTTP clients, the WebSocket bridge and net_resolve. It blocks,
// so it is called from worker threads, never from the UI thread. A failure carries the text the
// caller reports.
using ResolveHost = std::function<Result<DnsResolution>(std::string_view host)>;

}  // namespace kelo::net
