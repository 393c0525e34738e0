/*
 * Reads a channel argument of the form {"__channel": id} through `Arguments::read`. Any failure
 * returned by the lambda comes back as the bridge's invalid-argument text for that key. The id
 * must be an unsigned 32-bit number other than zero. A caller with no opener, or an opener that
 * returns null, is reported as unable to receive channel messages.
 */
#include "command/channel_argument.hpp"

#include "command/json_reader.hpp"

namespace kelo {

Result<std::shared_ptr<EventChannel>> read_channel(const Arguments& arguments,
                                                   const ChannelOpener& open_channel,
                                                   std::string_view key) {
  return arguments.read(
      key, [&open_channel](const nlohmann::json& value) -> Result<std::shared_ptr<EventChannel>> {
        const auto failure = [&value] {
          return Failure{"expected a channel {\"__channel\": id}, found " +
                         json_reader::describe(value)};
        };
        if (!value.is_object()) return failure();
        const auto id = value.find("__channel");
        if (id == value.end()) return failure();
        Result<std::uint32_t> number = json_reader::as_u32(*id);
        // A value that is not a u32, such as -1, a string or 2^32, and an id of 0 are all reported
        // with the shape error.
        if (!number || number.value() == 0) return failure();
        // An empty opener is checked before the call, because calling it would throw instead of
        // producing a failure.
        if (!open_channel) return Failure{"this caller cannot receive channel messages"};
        std::shared_ptr<EventChannel> channel = open_channel(number.value());
        if (!channel) return Failure{"this caller cannot receive channel messages"};
        return channel;
      });
}

}  // namespace kelo
