/*
 * Looks up argument keys in a payload's JSON arguments. `find` fails with distinct texts when the
 * payload holds bytes instead of JSON or when the key is absent. On success it returns a pointer
 * into the payload's JSON, valid only while the payload lives. `read_optional_u32` treats absent
 * or null as nullopt. Any other value goes through `read_u32`, so it gets the same
 * invalid-argument text.
 */
#include "command/arguments.hpp"

namespace kelo {

Result<const nlohmann::json*> Arguments::find(std::string_view key) const {
  const nlohmann::json* arguments = payload_.json_arguments();
  if (arguments == nullptr) return Failure{failure_text::bytes_payload_for_key(command_, key)};
  const auto entry = arguments->find(key);
  if (entry == arguments->end()) return Failure{failure_text::missing_key(command_, key)};
  return &*entry;
}

Result<std::optional<std::uint32_t>> Arguments::read_optional_u32(std::string_view key) const {
  const nlohmann::json* arguments = payload_.json_arguments();
  if (arguments == nullptr) return Failure{failure_text::bytes_payload_for_key(command_, key)};
  const auto entry = arguments->find(key);
  if (entry == arguments->end() || entry->is_null()) return std::optional<std::uint32_t>();
  Result<std::uint32_t> number = read_u32(key);
  // `read_u32` repeats the lookup through `find`, so a wrong type produces exactly the failure a
  // required argument would.
  if (!number) return std::move(number).take_failure();
  return std::optional<std::uint32_t>(number.value());
}

}  // namespace kelo
