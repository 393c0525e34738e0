#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Strict reading of the configuration's JSON files: a key given twice, a key nobody reads and a
// value of the wrong type all fail with a text that names the file and the place.
namespace kelo::context_gen {

std::string read_file(const std::filesystem::path& path);

// Parses `text`; `where` names the document in failure texts.
nlohmann::json parse_strict(std::string_view text, const std::string& where);
nlohmann::json load_json(const std::filesystem::path& path);

// Accessors over one JSON object; `where` is its place, e.g. "app.json: app.windows[0]".
class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& value, std::string where);

  // Fails when the object has a key not in this list.
  void only(std::initializer_list<std::string_view> keys) const;

  bool has(std::string_view key) const;
  std::string string(std::string_view key) const;
  std::string string_or(std::string_view key, std::string fallback) const;
  std::uint32_t u32(std::string_view key, std::uint32_t low, std::uint32_t high) const;
  bool boolean_or(std::string_view key, bool fallback) const;
  std::vector<std::string> strings(std::string_view key) const;
  std::vector<std::string> strings_or_empty(std::string_view key) const;
  ObjectReader object(std::string_view key) const;
  // The array under `key`, each element for the caller to read.
  std::vector<nlohmann::json> array(std::string_view key) const;
  const nlohmann::json& raw(std::string_view key) const;

  const nlohmann::json& value() const { return value_; }
  std::string place(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

 private:
  const nlohmann::json& value_;
  std::string where_;
};

}  // namespace kelo::context_gen
