#pragma once

#include <memory>

#include "net/dns/dns_state.hpp"
#include "net/dns/doh_query.hpp"
#include "net/http/http_client.hpp"

namespace kelo::net {

// DNS-over-HTTPS queries on one of the host's HTTP clients (the bootstrap or the custom one).
std::shared_ptr<DohTransport> doh_transport_over(std::shared_ptr<HttpClient> client);

// The resolver state of the program: both DNS-over-HTTPS clients, getaddrinfo, the monotonic
// clock, the Google mode, an empty cache and no last source.
std::shared_ptr<DnsState> make_dns_state(std::shared_ptr<HttpClient> bootstrap_doh_client,
                                         std::shared_ptr<HttpClient> custom_doh_client);

}  // namespace kelo::net
