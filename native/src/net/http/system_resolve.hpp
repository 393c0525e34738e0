#pragma once

#include <string_view>

#include "net/resolve.hpp"

namespace kelo::net::http {

// The operating system's resolver (getaddrinfo): IPv4 answers first, then IPv6, in the order the
// system gives them. Blocking.
Result<DnsResolution> system_resolve(std::string_view host);

}  // namespace kelo::net::http
