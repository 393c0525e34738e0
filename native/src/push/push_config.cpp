#include "push/push_config.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <set>

#include "command/json_reader.hpp"

namespace kelo::push {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kFields = {"projectId", "applicationId", "apiKey",
                                                     "senderId"};

bool is_field(std::string_view key) {
  for (const std::string_view field : kFields) {
    if (field == key) return true;
  }
  return false;
}

// Walks the call's JSON text and notes, for every top-level `config` that is an object, the
// first field it names twice. Only the last `config` counts, as in the parsed arguments.
class RepeatedFieldFinder final : public nlohmann::json_sax<json> {
 public:
  const std::string& repeated() const { return repeated_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    if (depth_ == 1 && top_key_is_config_) {
      in_config_ = true;
      seen_.clear();
    }
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == 1) {
      top_key_is_config_ = key == "config";
      if (top_key_is_config_) repeated_.clear();  // a later `config` replaces the earlier one
    } else if (depth_ == 2 && in_config_ && is_field(key)) {
      if (!seen_.insert(key).second && repeated_.empty()) repeated_ = key;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1) in_config_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  bool top_key_is_config_ = false;
  bool in_config_ = false;
  std::set<std::string, std::less<>> seen_;
  std::string repeated_;
};

Failure field_failure(std::string_view field, const json& found) {
  return Failure{"field `" + std::string(field) + "`: expected a string, found " +
                 json_reader::describe(found)};
}

PushConfig from_values(std::array<std::string, 4> values) {
  return PushConfig{std::move(values[0]), std::move(values[1]), std::move(values[2]),
                    std::move(values[3])};
}

}  // namespace

std::string repeated_config_field(std::string_view call_body) {
  RepeatedFieldFinder finder;
  if (!json::sax_parse(call_body, &finder)) return "";
  return finder.repeated();
}

Result<PushConfig> as_push_config(const json& value, std::string_view repeated_field) {
  std::array<std::string, 4> values;
  if (value.is_object()) {
    if (!repeated_field.empty()) {
      return Failure{"duplicate field `" + std::string(repeated_field) + "`"};
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const auto entry = value.find(kFields[i]);
      if (entry == value.end()) return Failure{"missing field `" + std::string(kFields[i]) + "`"};
      if (!entry->is_string()) return field_failure(kFields[i], *entry);
      values[i] = entry->get<std::string>();
    }
    return from_values(std::move(values));
  }
  if (value.is_array()) {
    if (value.size() != kFields.size()) {
      return Failure{"expected an array of 4 strings, found an array of " +
                     std::to_string(value.size())};
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (!value[i].is_string()) return field_failure(kFields[i], value[i]);
      values[i] = value[i].get<std::string>();
    }
    return from_values(std::move(values));
  }
  return Failure{"expected an object or an array of 4 strings, found " +
                 json_reader::describe(value)};
}

}  // namespace kelo::push
