#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Google Public DNS, the default DNS-over-HTTPS endpoint: its JSON API and the two published
// IPv4 addresses its host name is pinned to (the primary first), so that reaching it never
// depends on the system resolver.
namespace kelo::net::google_dns {

inline constexpr std::string_view kHost = "dns.google";
inline constexpr std::string_view kUrl = "https://dns.google/resolve";
inline constexpr std::array<std::string_view, 2> kAddresses = {"8.8.8.8", "8.8.4.4"};
inline constexpr std::uint16_t kPort = 443;

}  // namespace kelo::net::google_dns
