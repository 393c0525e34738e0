#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace kelo::push {

// The Firebase Cloud Messaging settings that the server hands out.
struct PushConfig {
  std::string project_id;
  std::string application_id;
  std::string api_key;
  std::string sender_id;
};

// The first of the four fields that occurs twice in the last `config` object of a command call's
// JSON text, if any, or "" when none does (also for text that does not parse). The parsed
// arguments cannot tell: they keep only the last value of a repeated key.
std::string repeated_config_field(std::string_view call_body);

// Reads a PushConfig from an object with the four fields (other keys ignored) or from an array
// of exactly four strings in the order projectId, applicationId, apiKey, senderId.
// `repeated_field` is what repeated_config_field found. A failure is the reader's description,
// which names a field but never echoes a value.
Result<PushConfig> as_push_config(const nlohmann::json& value, std::string_view repeated_field);

}  // namespace kelo::push
