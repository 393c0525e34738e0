#pragma once

#include <chrono>
#include <functional>

#include "command/arguments.hpp"
#include "command/payload.hpp"
#include "command/reply.hpp"
#include "lib/command_table.hpp"
#include "net/http/http_client.hpp"

// The bodies of the HTTP commands. Each reads its arguments on the calling thread, hands the
// request to the client (whose first look-up of a name may wait for the network, so the command
// table calls them on a pool for blocking work) and answers through `reply` once, from the
// client's thread or at once for arguments it refuses. `arrived` is when the call came in: its
// time limit counts from then.
namespace kelo::net {

using ReplyTo = std::function<void(CommandReply)>;
using CallArrival = std::chrono::steady_clock::time_point;

// net_fetch: the argument `request` (an HttpRequest) → an HttpResponse, whatever the status.
void net_fetch(const Arguments& arguments, const HttpClient& client, CallArrival arrived,
               ReplyTo reply);

// net_upload: the whole call, raw bytes with x-kelo-* headers or a JsonUpload → the status.
void net_upload(Payload payload, const HttpClient& client, CallArrival arrived, ReplyTo reply);

// net_download: the argument `url` → the body as raw bytes; a status outside 2xx fails with
// "HTTP " + code + " " + reason phrase. The optional `maxBytes` lowers the body's cap for this
// call (a picture from someone else's profile need not be a gigabyte).
void net_download(const Arguments& arguments, const HttpClient& client, CallArrival arrived,
                  ReplyTo reply);

// Plugs the three bodies into the command table. Each moves to the runtime's transfer pool for
// its first look-up and hands the transfer to the main client (`Net::client`): no thread waits
// for a transfer, so a long one holds up no other call, and each time limit counts from the
// call's arrival.
void plug_http_commands(TaskBodies& bodies);

}  // namespace kelo::net
