#pragma once

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "bytes.hpp"
#include "result.hpp"

namespace kelo {

// A success value serialised as JSON text ("null" when the command answers nothing).
struct JsonAnswer {
  std::string text;

  friend bool operator==(const JsonAnswer&, const JsonAnswer&) = default;
};

// A success value sent as raw bytes rather than JSON.
struct BinaryAnswer {
  Bytes bytes;

  friend bool operator==(const BinaryAnswer&, const BinaryAnswer&) = default;
};

// What a command answers, exactly once per call: a success value or one failure text.
class CommandReply {
 public:
  using Content = std::variant<JsonAnswer, BinaryAnswer, Failure>;

  // Serialises `value`. Text that is not valid UTF-8 is replaced by U+FFFD rather than thrown
  // about, so building a reply never fails.
  static CommandReply json(const nlohmann::json& value);
  static CommandReply json(const nlohmann::ordered_json& value);
  static CommandReply null() { return CommandReply(JsonAnswer{"null"}); }
  static CommandReply binary(Bytes bytes) { return CommandReply(BinaryAnswer{std::move(bytes)}); }
  static CommandReply failure(std::string text) { return CommandReply(Failure{std::move(text)}); }
  static CommandReply failure(Failure failure) { return CommandReply(std::move(failure)); }

  bool is_failure() const noexcept { return std::holds_alternative<Failure>(content_); }
  const Content& content() const& noexcept { return content_; }
  Content&& content() && noexcept { return std::move(content_); }

 private:
  // Each alternative is built in place: no temporary variant to move from, which also keeps
  // GCC 12's -Wfree-nonheap-object false positive away at -O3.
  explicit CommandReply(JsonAnswer answer)
      : content_(std::in_place_type<JsonAnswer>, std::move(answer)) {}
  explicit CommandReply(BinaryAnswer answer)
      : content_(std::in_place_type<BinaryAnswer>, std::move(answer)) {}
  explicit CommandReply(Failure failure)
      : content_(std::in_place_type<Failure>, std::move(failure)) {}

  Content content_;
};

}  // namespace kelo
