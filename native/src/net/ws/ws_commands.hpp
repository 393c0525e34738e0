#pragma once

#include "command/arguments.hpp"
#include "command/reply.hpp"
#include "command/request.hpp"
#include "net/ws/ws_bridge.hpp"

// The bodies of the three WebSocket commands.
namespace kelo::net::ws::command {

// Task command: reads `url` and `onEvent`, then connects. Blocks for the host-name lookup (run
// it on a worker); answers through `responder` later, from an executor thread of the bridge.
void ws_connect(const Arguments& arguments, const ChannelOpener& open_channel, WsBridge& bridge,
                Responder responder);

// Inline commands: short lock sections only, safe on the user-interface thread.
CommandReply ws_send(const Arguments& arguments, SocketSenders& sockets);
CommandReply ws_close(const Arguments& arguments, SocketSenders& sockets);

}  // namespace kelo::net::ws::command
