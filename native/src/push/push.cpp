#include "push/push.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "command/arguments.hpp"
#include "push/push_config.hpp"

namespace kelo::push {

CommandReply push_supported() {
  return CommandReply::json(nlohmann::json(false));
}

CommandReply push_token(const Payload& payload, std::string_view call_body) {
  const Arguments arguments(kTokenCommand, payload);
  // Only scanned when `config` is there to read; the missing-key and bytes texts come first.
  const std::string repeated =
      payload.json_arguments() == nullptr ? std::string() : repeated_config_field(call_body);
  const Result<PushConfig> config = arguments.read(
      "config", [&](const nlohmann::json& value) { return as_push_config(value, repeated); });
  if (!config) return CommandReply::failure(config.failure());
  return CommandReply::null();
}

}  // namespace kelo::push
