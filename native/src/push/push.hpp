#pragma once

#include <string_view>

#include "command/payload.hpp"
#include "command/reply.hpp"

// The push commands. This build has no push service: it reports push as unsupported and gives
// no token.
namespace kelo::push {

inline constexpr std::string_view kSupportedCommand = "push_supported";
inline constexpr std::string_view kTokenCommand = "push_token";

// Always false. Reads no argument and touches no state, so the command table answers it at once
// on the thread that delivered the call.
CommandReply push_supported();

// Reads `config` as a PushConfig and answers null; the configuration is dropped, never stored,
// logged or sent. `call_body` is the call's JSON text as the page sent it (what
// Payload::parse_json parsed): the parsed arguments keep only the last of repeated keys, so only
// the text shows a field given twice, which fails. With an empty text (a raw-bytes call, or a
// caller that kept no text) that one check cannot be made; everything else is read the same.
// Does not block; the command table runs it as a task.
CommandReply push_token(const Payload& payload, std::string_view call_body);

}  // namespace kelo::push
