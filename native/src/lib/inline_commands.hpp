#pragma once

#include "command/arguments.hpp"
#include "command/reply.hpp"
#include "lib/dns_control.hpp"

// Inline commands of the resolver state, answered in place on the user-interface thread: each
// takes only short lock sections and never waits for the network. (ws_send and ws_close belong
// to the WebSocket bridge, push_supported to the push module.)
namespace kelo::inline_command {

CommandReply net_set_dns(const Arguments& arguments, DnsControl& dns, UrlSchemeOf url_scheme_of);
CommandReply net_dns_status(const DnsControl& dns);

}  // namespace kelo::inline_command
