#include "command/json_reader.hpp"

#include <limits>

namespace kelo::json_reader {
namespace {

Failure expected(std::string_view what, const nlohmann::json& found) {
  return Failure{"expected " + std::string(what) + ", found " + describe(found)};
}

}  // namespace

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return value.dump();
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "a value of no JSON type";
}

Result<std::uint32_t> as_u32(const nlohmann::json& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= kMax) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_integer()) {
    // The parser stores "-0" as a signed zero-valued integer.
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && static_cast<std::uint64_t>(number) <= kMax) {
      return static_cast<std::uint32_t>(number);
    }
  }
  return expected("an integer from 0 to 4294967295", value);
}

Result<std::string> as_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return expected("a string", value);
}

Result<nlohmann::json> as_object(const nlohmann::json& value) {
  if (value.is_object()) return value;
  return expected("an object", value);
}

}  // namespace kelo::json_reader
