#include "command/arguments.hpp"

namespace kelo {

Result<const nlohmann::json*> Arguments::find(std::string_view key) const {
  const nlohmann::json* arguments = payload_.json_arguments();
  if (arguments == nullptr) return Failure{failure_text::bytes_payload_for_key(command_, key)};
  const auto entry = arguments->find(key);
  if (entry == arguments->end()) return Failure{failure_text::missing_key(command_, key)};
  return &*entry;
}

}  // namespace kelo
