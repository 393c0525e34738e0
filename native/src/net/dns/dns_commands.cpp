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
  bodies.net_resolve = [](CommandCall call, Responder responder) {
    auto* state = dynamic_cast<DnsState*>(call.net.resolver.get());
    if (state == nullptr) {
      std::fputs("kelo: net_resolve needs the resolver state of the network stack\n", stderr);
      std::abort();
    }
    // std::function wants a copyable job: the call and its responder travel in a shared cell.
    auto cell =
        std::make_shared<std::pair<CommandCall, Responder>>(std::move(call), std::move(responder));
    cell->first.runtime.spawn_blocking([state, cell] {
      const Payload& payload = cell->first.payload;
      const Arguments arguments(cell->first.name, payload);
      cell->second.respond(net_resolve(arguments, *state));
    });
  };
}

}  // namespace kelo::net
