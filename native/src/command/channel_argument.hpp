#pragma once

#include <memory>
#include <string_view>

#include "command/arguments.hpp"
#include "command/request.hpp"
#include "result.hpp"

namespace kelo {

// Reads a channel argument: the page sends {"__channel": <id>} with a positive integer id.
// A value of another shape fails with the bridge's invalid-argument text; a caller that can take
// no channel messages fails the same way, so no command ever holds a channel nobody reads.
Result<std::shared_ptr<EventChannel>> read_channel(const Arguments& arguments,
                                                   const ChannelOpener& open_channel,
                                                   std::string_view key);

}  // namespace kelo
