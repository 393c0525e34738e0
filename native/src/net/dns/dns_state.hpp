#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/dns_control.hpp"
#include "net/dns/doh_query.hpp"
#include "net/dns/system_lookup.hpp"
#include "net/resolve.hpp"
#include "result.hpp"

// The resolver state: the DNS mode, the cache of DNS-over-HTTPS answers and the source of the
// last resolution, with resolve_host, the one host-name lookup of the network bridge.
namespace kelo::net {

// The JSON query interface of Google Public DNS, and the service's two published IPv4 addresses
// to which the bootstrap client pins the endpoint's host, so reaching it needs no lookup.
struct PinnedDohEndpoint {
  std::string url;
  std::string host;
  std::vector<std::string> addresses;
  std::uint16_t port = 443;
};
PinnedDohEndpoint google_public_dns();

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct DnsStateParts {
  // For the default endpoint: its host pinned to the addresses of `google_public_dns()`.
  std::shared_ptr<DohTransport> doh_client;
  // For a custom endpoint: its host looked up by the system resolver.
  std::shared_ptr<DohTransport> custom_client;
  std::shared_ptr<SystemResolver> system = make_getaddrinfo_resolver();
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  // Tests point the default mode at a loopback endpoint.
  std::string google_endpoint = google_public_dns().url;
};

// Cache lifetimes: the smallest TTL of the kept answers, clamped to this range.
inline constexpr std::chrono::seconds kMinCacheLifetime{5};
inline constexpr std::chrono::seconds kMaxCacheLifetime{300};

class DnsState final : public DnsControl {
 public:
  explicit DnsState(DnsStateParts parts);

  // IP literals as they are; the system resolver in the System mode and for "localhost" and
  // "*.localhost"; otherwise a fresh cache entry, then DNS-over-HTTPS (A and AAAA at once, A
  // addresses first), then the system resolver. Blocks for up to the DoH time limit plus a
  // system lookup: call it from worker threads (the command table: the blocking pool).
  // Failures are the system resolver's texts only; DNS-over-HTTPS failures are never reported.
  Result<DnsResolution> resolve_host(std::string_view host);

  void set_dns_mode(DnsMode mode) override;
  DnsMode current_dns_mode() const override;
  std::optional<DnsSource> read_last_source() const override;

  void set_last_source(DnsSource source);

 private:
  struct CacheEntry {
    std::vector<std::string> addresses;
    std::chrono::steady_clock::time_point expires;
  };

  std::optional<std::vector<std::string>> cached(const std::string& key);
  // Inserts only while no mode change happened since `generation` was read: a lookup that began
  // under the previous mode must not fill the cache of the new one.
  void insert(const std::string& key, CacheEntry entry, std::uint64_t generation);
  std::uint64_t cache_generation() const;
  Result<DnsResolution> system_answer(const std::string& key, net::DnsSource source);

  const DnsStateParts parts_;

  mutable std::shared_mutex mode_mutex_;
  DnsMode mode_;

  mutable std::mutex cache_mutex_;
  std::unordered_map<std::string, CacheEntry> cache_;
  std::uint64_t generation_ = 0;  // counts mode changes; read and written under cache_mutex_

  mutable std::mutex last_source_mutex_;
  std::optional<net::DnsSource> last_source_;
};

// resolve_host as the seam the HTTP clients and the WebSocket bridge take.
ResolveHost resolve_host_of(std::shared_ptr<DnsState> state);

}  // namespace kelo::net
