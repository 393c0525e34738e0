#include "net/http/proxy.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <arpa/inet.h>

#include "ascii.hpp"
namespace kelo::net::http {
namespace {

using ascii::lower;
constexpr auto trim = ascii::trim_blanks;

std::vector<std::string_view> split(std::string_view list, char separator) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const auto end = list.find(separator);
    const std::string_view part = trim(list.substr(0, end));
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return parts;
}

// A proxy written without a scheme ("proxy:3128") is an HTTP proxy.
std::optional<Url> parse_proxy(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  for (const std::string& candidate : {std::string(text), "http://" + std::string(text)}) {
    Result<Url> url = parse_url(candidate);
    if (!url || url.value().hostname().empty()) continue;
    const std::string& scheme = url.value().scheme();
    if (scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h") {
      return std::move(url).value();
    }
  }
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> parse_ip(std::string_view text) {
  const std::string copy(text);
  std::array<unsigned char, 16> raw{};
  if (inet_pton(AF_INET, copy.c_str(), raw.data()) == 1) {
    return std::vector<unsigned char>(raw.begin(), raw.begin() + 4);
  }
  if (inet_pton(AF_INET6, copy.c_str(), raw.data()) == 1) {
    return std::vector<unsigned char>(raw.begin(), raw.end());
  }
  return std::nullopt;
}

bool in_network(const std::vector<unsigned char>& address, const std::vector<unsigned char>& net,
                unsigned prefix) {
  if (address.size() != net.size()) return false;
  for (std::size_t i = 0; i < net.size() && prefix > 0; ++i) {
    const unsigned bits = std::min(prefix, 8U);
    const auto mask = static_cast<unsigned char>(0xFFU << (8U - bits));
    if ((address[i] & mask) != (net[i] & mask)) return false;
    prefix -= bits;
  }
  return true;
}

std::optional<std::string> first_set(const EnvironmentLookup& environment,
                                     std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::optional<std::string> value = environment(name);
    if (value && !trim(*value).empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<SystemProxySettings> read_system_proxy_settings() {
  // Only Windows keeps Internet Settings; this build has none to read.
  return std::nullopt;
}

ProxyBypass ProxyBypass::from_no_proxy(std::string_view list) {
  ProxyBypass bypass;
  for (std::string_view entry : split(list, ',')) {
    if (entry == "*") {
      bypass.everything_ = true;
      continue;
    }
    const auto slash = entry.find('/');
    std::string_view address_part = entry.substr(0, slash);
    if (address_part.size() > 2 && address_part.front() == '[' && address_part.back() == ']') {
      address_part = address_part.substr(1, address_part.size() - 2);
    }
    if (auto address = parse_ip(address_part)) {
      unsigned prefix = static_cast<unsigned>(address->size() * 8);
      if (slash != std::string_view::npos) {
        const std::string bits(entry.substr(slash + 1));
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(bits.c_str(), &end, 10);
        if (bits.empty() || *end != '\0' || parsed > prefix) continue;
        prefix = static_cast<unsigned>(parsed);
      }
      bypass.networks_.push_back({std::move(*address), prefix});
      continue;
    }
    std::string domain = lower(entry);
    if (domain.starts_with("*.")) domain.erase(0, 2);
    if (domain.starts_with('.')) domain.erase(0, 1);
    if (!domain.empty()) bypass.domains_.push_back(std::move(domain));
  }
  return bypass;
}

ProxyBypass ProxyBypass::from_system_bypass(std::string_view list) {
  std::string as_no_proxy;
  ProxyBypass local;
  for (std::string_view entry : split(list, ';')) {
    if (lower(entry) == "<local>") {
      local.plain_host_names_ = true;
      continue;
    }
    as_no_proxy.append(entry).push_back(',');
  }
  ProxyBypass bypass = from_no_proxy(as_no_proxy);
  bypass.plain_host_names_ = local.plain_host_names_;
  return bypass;
}

bool ProxyBypass::matches(const Url& url) const {
  if (everything_) return true;
  const std::string_view host = url.bare_host();
  if (url.host_kind() == HostKind::kIpv4 || url.host_kind() == HostKind::kIpv6) {
    const auto address = parse_ip(host);
    return address && std::any_of(networks_.begin(), networks_.end(), [&](const Network& net) {
             return in_network(*address, net.address, net.prefix);
           });
  }
  if (plain_host_names_ && host.find('.') == std::string_view::npos) return true;
  return std::any_of(domains_.begin(), domains_.end(), [host](const std::string& domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
  });
}

ProxyRules ProxyRules::from(const EnvironmentLookup& environment,
                            const std::optional<SystemProxySettings>& system) {
  ProxyRules rules;
  if (!environment("REQUEST_METHOD")) {
    if (auto text = first_set(environment, {"HTTP_PROXY", "http_proxy"})) {
      rules.http_ = parse_proxy(*text);
    }
  }
  if (auto text = first_set(environment, {"HTTPS_PROXY", "https_proxy"})) {
    rules.https_ = parse_proxy(*text);
  }
  if (auto text = first_set(environment, {"ALL_PROXY", "all_proxy"})) {
    const std::optional<Url> all = parse_proxy(*text);
    if (!rules.http_) rules.http_ = all;
    if (!rules.https_) rules.https_ = all;
  }
  const std::optional<std::string> no_proxy = first_set(environment, {"NO_PROXY", "no_proxy"});
  if (no_proxy) rules.bypass_ = ProxyBypass::from_no_proxy(*no_proxy);

  if (!rules.http_ && !rules.https_ && system && system->enabled) {
    for (std::string_view entry : split(system->server, ';')) {
      const auto equals = entry.find('=');
      if (equals == std::string_view::npos) {
        rules.http_ = rules.https_ = parse_proxy(entry);
        break;
      }
      const std::string scheme = lower(trim(entry.substr(0, equals)));
      if (scheme == "http") rules.http_ = parse_proxy(entry.substr(equals + 1));
      if (scheme == "https") rules.https_ = parse_proxy(entry.substr(equals + 1));
    }
    if (!no_proxy) rules.bypass_ = ProxyBypass::from_system_bypass(system->bypass_list);
  }
  return rules;
}

std::optional<Url> ProxyRules::proxy_for(const Url& url) const {
  const std::optional<Url>& proxy = url.scheme() == "https" ? https_ : http_;
  if (!proxy || (bypass_ && bypass_->matches(url))) return std::nullopt;
  return proxy;
}

}  // namespace kelo::net::http
