#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "doh_server.hpp"
#include "net/dns/dns_state.hpp"
#include "net/http/http_clients.hpp"

// The program's resolver state, built as start-up builds it (make_dns_state over the bootstrap
// and custom DNS-over-HTTPS clients), in the custom mode with its endpoint a DNS-over-HTTPS
// server on loopback. Only loopback is ever reached: the Google endpoint's pinned addresses are
// 127.0.0.1 too, and no proxy is taken from the environment.
namespace kelo::net::bench {

// The clients' seams for loopback: the test roots trusted, no proxies, the pinned DNS-over-HTTPS
// host on 127.0.0.1.
HttpClientSeams loopback_seams();

class LoopbackDns {
 public:
  // `names`: host name → the IPv4 address its A query answers (TTL 300 s); every other query
  // answers no record.
  explicit LoopbackDns(std::map<std::string, std::string> names);

  const std::shared_ptr<DnsState>& state() const { return state_; }
  // How many queries reached the endpoint so far.
  std::size_t queries() const { return server_.seen().size(); }

 private:
  std::map<std::string, std::string> names_;
  testing::FakeDohServer server_;
  std::shared_ptr<DnsState> state_;
};

}  // namespace kelo::net::bench
