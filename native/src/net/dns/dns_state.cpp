#include "net/dns/dns_state.hpp"

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>

#include "ascii.hpp"
#include "net/dns/ip_address.hpp"
#include "net/google_dns.hpp"

namespace kelo::net {
namespace {

// Brackets anywhere at either end go, so "[::1]" (as URLs write it) is a literal too.
std::string_view without_brackets(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host;
}

// The cache key, also used in queries and failure texts: trailing dots dropped, ASCII lower case.
std::string normalised(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return ascii::lower(host);
}

bool is_localhost(std::string_view key) {
  constexpr std::string_view kSuffix = ".localhost";
  return key == "localhost" || key.ends_with(kSuffix);
}

std::vector<std::string> texts_of(const std::vector<boost::asio::ip::address>& addresses) {
  std::vector<std::string> texts;
  texts.reserve(addresses.size());
  for (const auto& address : addresses) texts.push_back(address_text(address));
  return texts;
}

using QueryResult = Result<std::vector<DohAddress>>;

// The A and AAAA queries run at once, so a fresh lookup costs one round trip.
std::pair<QueryResult, QueryResult> query_both(DohTransport& client, const std::string& endpoint,
                                               const std::string& key) {
  const auto query = [&client, &endpoint, &key](DohRecordType type) {
    return doh_query(client, endpoint, key, type);
  };
  std::future<QueryResult> a_query;
  try {
    a_query = std::async(std::launch::async, query, DohRecordType::kA);
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, still bounded by the time limit each.
    QueryResult a = query(DohRecordType::kA);
    return {std::move(a), query(DohRecordType::kAaaa)};
  }
  QueryResult aaaa = query(DohRecordType::kAaaa);
  return {a_query.get(), std::move(aaaa)};
}

}  // namespace

PinnedDohEndpoint google_public_dns() {
  return PinnedDohEndpoint{std::string(google_dns::kUrl),
                           std::string(google_dns::kHost),
                           {google_dns::kAddresses.begin(), google_dns::kAddresses.end()},
                           google_dns::kPort};
}

DnsState::DnsState(DnsStateParts parts) : parts_(std::move(parts)) {}

Result<DnsResolution> DnsState::resolve_host(std::string_view host) {
  if (std::optional<boost::asio::ip::address> literal = parse_ip_address(without_brackets(host))) {
    return DnsResolution{{address_text(*literal)}, net::DnsSource::literal};
  }
  const std::string key = normalised(host);
  // Read before the mode: a mode change after this point is seen by insert().
  const std::uint64_t generation = cache_generation();
  const DnsMode mode = current_dns_mode();

  if (mode.kind == DnsMode::Kind::kSystem || is_localhost(key)) {
    return system_answer(key, net::DnsSource::system);
  }
  if (std::optional<std::vector<std::string>> hit = cached(key)) {
    return DnsResolution{std::move(*hit), net::DnsSource::cache};
  }

  const bool custom = mode.kind == DnsMode::Kind::kCustom;
  DohTransport& client = custom ? *parts_.custom_client : *parts_.doh_client;
  const std::string& endpoint = custom ? mode.url : parts_.google_endpoint;
  auto [a, aaaa] = query_both(client, endpoint, key);

  std::vector<std::string> addresses;
  std::uint64_t ttl = static_cast<std::uint64_t>(kMaxCacheLifetime.count());
  for (const QueryResult* answer : {&a, &aaaa}) {
    if (!answer->ok()) continue;  // a failed query contributes nothing
    for (const DohAddress& record : answer->value()) {
      addresses.push_back(address_text(record.address));
      ttl = std::min(ttl, record.ttl_seconds);
    }
  }
  if (addresses.empty()) return system_answer(key, net::DnsSource::systemFallback);

  const auto lifetime = std::clamp(std::chrono::seconds(static_cast<std::int64_t>(ttl)),
                                   kMinCacheLifetime, kMaxCacheLifetime);
  insert(key, CacheEntry{addresses, parts_.clock() + lifetime}, generation);
  set_last_source(net::DnsSource::doh);
  return DnsResolution{std::move(addresses), net::DnsSource::doh};
}

Result<DnsResolution> DnsState::system_answer(const std::string& key, net::DnsSource source) {
  Result<std::vector<boost::asio::ip::address>> answer = system_lookup(*parts_.system, key);
  if (!answer) return std::move(answer).take_failure();
  set_last_source(source);
  return DnsResolution{texts_of(answer.value()), source};
}

std::optional<std::vector<std::string>> DnsState::cached(const std::string& key) {
  const std::lock_guard lock(cache_mutex_);
  const auto entry = cache_.find(key);
  if (entry == cache_.end()) return std::nullopt;
  if (entry->second.expires > parts_.clock()) return entry->second.addresses;
  cache_.erase(entry);
  return std::nullopt;
}

void DnsState::insert(const std::string& key, CacheEntry entry, std::uint64_t generation) {
  const std::lock_guard lock(cache_mutex_);
  if (generation != generation_) return;
  cache_.insert_or_assign(key, std::move(entry));
}

std::uint64_t DnsState::cache_generation() const {
  const std::lock_guard lock(cache_mutex_);
  return generation_;
}

void DnsState::set_dns_mode(DnsMode mode) {
  {
    const std::unique_lock lock(mode_mutex_);
    mode_ = std::move(mode);
  }
  // The mode lock is released first: no two of these locks are ever held at once.
  const std::lock_guard lock(cache_mutex_);
  cache_.clear();
  ++generation_;
}

DnsMode DnsState::current_dns_mode() const {
  const std::shared_lock lock(mode_mutex_);
  return mode_;
}

void DnsState::set_last_source(net::DnsSource source) {
  const std::lock_guard lock(last_source_mutex_);
  last_source_ = source;
}

std::optional<DnsSource> DnsState::read_last_source() const {
  const std::lock_guard lock(last_source_mutex_);
  return last_source_;
}

ResolveHost resolve_host_of(std::shared_ptr<DnsState> state) {
  return [state = std::move(state)](std::string_view host) { return state->resolve_host(host); };
}

}  // namespace kelo::net
