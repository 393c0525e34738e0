#include "net/dns/dns_commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kelo::net {

nlohmann::ordered_json dns_resolution_json(const DnsResolution& resolution) {
  nlohmann::ordered_json json;
  json["addresses"] = resolution.addresses;
  json["source"] = dns_source_name(resolution.source);
  return json;
}

CommandReply net_resolve(const Arguments& arguments, DnsState& state) {
  Result<std::string> host = arguments.read_string("host");
  if (!host) return CommandReply::failure(std::move(host).take_failure());
  Result<DnsResolution> resolution = state.resolve_host(host.value());
  if (!resolution) return CommandReply::failure(std::move(resolution).take_failure());
  return CommandReply::json(dns_resolution_json(resolution.value()));
}

void plug_net_resolve(TaskBodies& bodies) {
  bodies.net_resolve = on_pool(TaskPool::kBlocking, [](const CommandCall& call) {
    auto* state = dynamic_cast<DnsState*>(call.net.resolver.get());
    if (state == nullptr) {
      std::fputs("kelo: net_resolve needs the resolver state of the network stack\n", stderr);
      std::abort();
    }
    return net_resolve(call.arguments(), *state);
  });
}

}  // namespace kelo::net
