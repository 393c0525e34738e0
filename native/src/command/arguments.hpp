#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "command/failure_texts.hpp"
#include "command/json_reader.hpp"
#include "command/payload.hpp"
#include "result.hpp"

namespace kelo {

// Reads the named arguments of one command call. Keys are exact and case-sensitive, keys nobody
// reads are ignored, and nothing is looked at before a command body asks for it, so the first
// argument that fails decides the command's failure text.
class Arguments {
 public:
  // Both must outlive the reader.
  Arguments(std::string_view command, const Payload& payload)
      : command_(command), payload_(payload) {}
  Arguments(std::string_view command, Payload&& payload) = delete;  // would dangle

  Result<std::uint32_t> read_u32(std::string_view key) const {
    return read(key, json_reader::as_u32);
  }
  // An argument the caller may leave out: absent or null reads as nullopt.
  Result<std::optional<std::uint32_t>> read_optional_u32(std::string_view key) const;
  Result<std::string> read_string(std::string_view key) const {
    return read(key, json_reader::as_string);
  }
  Result<nlohmann::json> read_object(std::string_view key) const {
    return read(key, json_reader::as_object);
  }

  // Reads `key` with a conversion `const nlohmann::json& -> Result<T>` whose failure text is
  // the JSON reader's description; it comes back as the bridge's invalid-argument text.
  template <class Convert>
  auto read(std::string_view key, Convert&& convert) const
      -> decltype(std::forward<Convert>(convert)(std::declval<const nlohmann::json&>())) {
    Result<const nlohmann::json*> found = find(key);
    if (!found) return std::move(found).take_failure();
    auto converted = std::forward<Convert>(convert)(*found.value());
    if (!converted) {
      return Failure{failure_text::invalid_argument(command_, key, converted.failure())};
    }
    return converted;
  }

 private:
  Result<const nlohmann::json*> find(std::string_view key) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace kelo
