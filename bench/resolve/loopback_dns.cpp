/*
 * Builds the program's resolver state against a fake DNS-over-HTTPS server on loopback. That
 * server answers A queries from a name map. `names_` is declared before `server_`, so the map
 * exists before the server's handler can use it. `state_` is set in the constructor body, once the
 * server's port is known. The helpers read query parameters from a request target and unwrap
 * client builds, throwing if a build fails.
 */
#include "loopback_dns.hpp"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "fakes.hpp"
#include "net/dns/http_doh_transport.hpp"
#include "test_anchors.hpp"

namespace kelo::net::bench {
namespace {

// The value of `key` in a request target such as "/resolve?name=a.test&type=A".
std::string query_value(std::string_view target, std::string_view key) {
  const std::size_t query = target.find('?');
  // A target without a query string yields an empty value.
  if (query == std::string_view::npos) return {};
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    // The '=' check stops a longer key from matching as a prefix. For key "name", the pair
    // "names=x" is skipped, while "name=" matches with an empty value.
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    // The last pair has no '&' after it, so the loop stops once that pair is checked.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

SharedHttpClient built(Result<SharedHttpClient> client) {
  if (!client)
    throw std::runtime_error("cannot build a DNS-over-HTTPS client: " + client.failure());
  return std::move(client).value();
}

}  // namespace

HttpClientSeams loopback_seams() {
  HttpClientSeams seams;
  seams.trust = test_support::builtin_and_test_roots();
  seams.pinned_addresses = {"127.0.0.1"};
  // Every environment variable reads as unset, so proxy variables in the real environment are
  // never seen.
  seams.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  seams.system_proxy_settings = [] { return std::optional<http::SystemProxySettings>(); };
  return seams;
}

LoopbackDns::LoopbackDns(std::map<std::string, std::string> names)
    : names_(std::move(names)), server_("127.0.0.1", [this](const std::string& target) {
        const auto name = names_.find(query_value(target, "name"));
        // An unknown name or a type other than A still gets status 200, just with no records.
        if (query_value(target, "type") != "A" || name == names_.end()) {
          return testing::FakeDohServer::Reply{200, testing::doh_body(0, {})};
        }
        return testing::FakeDohServer::Reply{200, testing::doh_body(0, {{1, name->second, 300}})};
      }) {
  const HttpClientSeams seams = loopback_seams();
  // Both clients are built from the same loopback seams, and a failure in either throws out of the
  // constructor.
  state_ = make_dns_state(built(build_bootstrap_doh_client(seams)),
                          built(build_custom_doh_client(seams)));
  // An IP literal: the custom client reaches its endpoint without any lookup.
  state_->set_dns_mode(DnsMode{DnsMode::Kind::kCustom,
                               "https://127.0.0.1:" + std::to_string(server_.port()) + "/resolve"});
}

}  // namespace kelo::net::bench
