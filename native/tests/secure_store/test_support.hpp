#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "command/payload.hpp"
#include "command/reply.hpp"

namespace kelo::testing_support {

inline Payload arguments(std::string_view json_text) {
  return Payload::from_json(nlohmann::json::parse(json_text));
}

// A reply as one comparable text: "json " and the JSON text, or "failure " and the failure text.
inline std::string describe(const CommandReply& reply) {
  const CommandReply::Content& content = reply.content();
  if (const auto* answer = std::get_if<JsonAnswer>(&content)) return "json " + answer->text;
  if (const auto* failure = std::get_if<Failure>(&content)) return "failure " + failure->text;
  return "binary answer";
}

}  // namespace kelo::testing_support
