#pragma once

#include "command/arguments.hpp"
#include "command/payload.hpp"
#include "command/reply.hpp"
#include "net/http/http_client.hpp"

// The bodies of the HTTP commands. Each blocks until its request has been answered or has
// failed, so the command table runs them as tasks on worker threads.
namespace kelo::net {

// net_fetch: the argument `request` (an HttpRequest) → an HttpResponse, whatever the status.
CommandReply net_fetch(const Arguments& arguments, const HttpClient& client);

// net_upload: the whole call, raw bytes with x-kelo-* headers or a JsonUpload → the status.
CommandReply net_upload(Payload payload, const HttpClient& client);

// net_download: the argument `url` → the body as raw bytes; a status outside 2xx fails with
// "HTTP " + code + " " + reason phrase.
CommandReply net_download(const Arguments& arguments, const HttpClient& client);

}  // namespace kelo::net
