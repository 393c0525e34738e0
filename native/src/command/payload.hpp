#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bytes.hpp"
#include "result.hpp"

namespace kelo {

// The request headers of a command call. Names compare case-insensitively, as in HTTP.
class RequestHeaders {
 public:
  void add(std::string_view name, std::string_view value);

  // The value of the first header with this name, if any.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // names in lower case
};

// A raw call: the body bytes themselves, with the call's parameters in its request headers.
struct RawBody {
  Bytes bytes;
  RequestHeaders headers;
};

// What a command call carries: a JSON object of named arguments (the usual case) or a raw body.
class Payload {
 public:
  // Parses the body of a JSON call. Anything but a JSON object fails with a bridge text.
  static Result<Payload> parse_json(std::string_view command, std::string_view body);

  // `arguments` must be a JSON object; anything else is a programming error.
  static Payload from_json(nlohmann::json arguments);
  static Payload from_raw(RawBody raw);

  // Exactly one of these is non-null.
  const nlohmann::json* json_arguments() const { return std::get_if<nlohmann::json>(&content_); }
  const RawBody* raw() const { return std::get_if<RawBody>(&content_); }
  RawBody* raw() { return std::get_if<RawBody>(&content_); }  // to move the bytes out

 private:
  explicit Payload(std::variant<nlohmann::json, RawBody> content) : content_(std::move(content)) {}

  std::variant<nlohmann::json, RawBody> content_;
};

}  // namespace kelo
