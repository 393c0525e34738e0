#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.hpp"

// Which proxy, if any, carries a request: from the environment (HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY, NO_PROXY, each also in lower case) and, when the environment names no proxy, from
// the system's proxy settings. The WebSocket bridge never uses any of this.
namespace kelo::net::http {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup process_environment();

// The Windows Internet Settings (ProxyEnable, ProxyServer, ProxyOverride).
struct SystemProxySettings {
  bool enabled = false;
  std::string server;       // "host:port" or "http=host:port;https=host:port"
  std::string bypass_list;  // "<local>;*.example.com"
};
// This machine's settings: read from the registry on Windows; none elsewhere.
std::optional<SystemProxySettings> read_system_proxy_settings();

// Hosts that are reached directly whatever the proxy: NO_PROXY's comma-separated entries
// (domains, which also cover their subdomains, IP addresses, CIDR blocks, "*") or the system
// bypass list.
class ProxyBypass {
 public:
  static ProxyBypass from_no_proxy(std::string_view list);
  static ProxyBypass from_system_bypass(std::string_view list);
  bool matches(const Url& url) const;

 private:
  struct Network {
    std::vector<unsigned char> address;  // 4 or 16 bytes
    unsigned prefix = 0;
  };
  std::vector<std::string> domains_;
  std::vector<Network> networks_;
  bool everything_ = false;
  bool plain_host_names_ = false;  // "<local>": names without a dot
};

class ProxyRules {
 public:
  ProxyRules() = default;
  // HTTP_PROXY is ignored when REQUEST_METHOD is set (a CGI script's environment would let a
  // client choose the proxy through its "Proxy:" request header).
  static ProxyRules from(const EnvironmentLookup& environment,
                         const std::optional<SystemProxySettings>& system);
  // The proxy URL for a request to `url` (with scheme, e.g. "http://proxy:3128"), or nullopt
  // for a direct connection.
  std::optional<Url> proxy_for(const Url& url) const;

 private:
  std::optional<Url> http_;
  std::optional<Url> https_;
  std::optional<ProxyBypass> bypass_;
};

}  // namespace kelo::net::http
