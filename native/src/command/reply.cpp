#include "command/reply.hpp"

namespace kelo {
namespace {

template <class Json>
std::string serialise(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

CommandReply CommandReply::json(const nlohmann::json& value) {
  return CommandReply(JsonAnswer{serialise(value)});
}

CommandReply CommandReply::json(const nlohmann::ordered_json& value) {
  return CommandReply(JsonAnswer{serialise(value)});
}

}  // namespace kelo
