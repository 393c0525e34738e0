#pragma once

#include "command/arguments.hpp"
#include "command/reply.hpp"
#include "lib/dns_control.hpp"
#include "lib/net_state.hpp"

// The five commands answered in place, on the user-interface thread: each takes only short lock
// sections and never waits for the network.
namespace kelo::inline_command {

CommandReply ws_send(const Arguments& arguments, Net& net);
CommandReply ws_close(const Arguments& arguments, Net& net);
CommandReply net_set_dns(const Arguments& arguments, DnsControl& dns, UrlSchemeOf url_scheme_of);
CommandReply net_dns_status(const DnsControl& dns);
CommandReply push_supported();

}  // namespace kelo::inline_command
