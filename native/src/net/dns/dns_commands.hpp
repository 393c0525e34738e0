#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/arguments.hpp"
#include "command/reply.hpp"
#include "lib/command_table.hpp"
#include "net/dns/dns_state.hpp"
#include "net/resolve.hpp"

// The body of net_resolve. net_set_dns and net_dns_status are answered in place by the command
// table's inline bodies over DnsControl, which DnsState implements.
namespace kelo::net {

// {"addresses": [...], "source": "..."}, keys in this order.
nlohmann::ordered_json dns_resolution_json(const DnsResolution& resolution);

// Reads `host` and runs resolve_host: {"addresses", "source"} or the resolver's failure text.
// Blocks (DNS-over-HTTPS and system look-ups): run it on the pool for blocking work.
CommandReply net_resolve(const Arguments& arguments, DnsState& state);

// Plugs net_resolve into the task bodies: the task moves the body onto the blocking pool and
// resolves through `Net`'s resolver, which must be a DnsState.
void plug_net_resolve(TaskBodies& bodies);

}  // namespace kelo::net
