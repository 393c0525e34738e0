/*
 * Loads JSON files strictly and reads them through ObjectReader, which wraps one JSON object
 * together with a dotted place name used in every message. Parsing rejects syntax errors and keys
 * repeated within one object. Each accessor checks the presence and type of a key and calls fail,
 * which throws Invalid, so callers may use the returned value without checking it. object()
 * returns a reader for a nested object whose place extends the parent's, so messages point at the
 * exact setting.
 */
#include "context_gen/json_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "context_gen/invalid.hpp"

namespace kelo::context_gen {

// Binary mode passes the bytes to the parser unchanged.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Invalid(path.string() + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json parse_strict(std::string_view text, const std::string& where) {
  // One set of seen keys per open object; arrays push an empty marker.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  // A stack of key sets: each object or array start pushes an empty set and each end pops it, so a
  // key is compared only with the keys of its own object.
  const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) open.emplace_back();
    if (event == Event::object_end || event == Event::array_end) open.pop_back();
    // Only the first repeated key is kept; parsing goes on and the error is raised afterwards, so
    // a syntax error takes precedence over a duplicate.
    if (event == Event::key && !open.empty() &&
        !open.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    // Returning true keeps every value in the result.
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end(), check);
  } catch (const nlohmann::json::parse_error& error) {
    throw Invalid(where + ": not valid JSON: " + error.what());
  }
  if (!duplicate.empty()) throw Invalid(where + ": key \"" + duplicate + "\" is given twice");
  return value;
}

nlohmann::json load_json(const std::filesystem::path& path) {
  return parse_strict(read_file(path), path.filename().string());
}

// Throws unless value is a JSON object; where becomes the prefix of every message.
ObjectReader::ObjectReader(const nlohmann::json& value, std::string where)
    : value_(value), where_(std::move(where)) {
  if (!value_.is_object()) throw Invalid(where_ + " must be an object");
}

// For example where "app.json" and key "bundle" give "app.json.bundle".
std::string ObjectReader::place(std::string_view key) const {
  return where_ + "." + std::string(key);
}

// Always throws; callers rely on this to stop after a failed check.
void ObjectReader::fail(std::string_view key, std::string_view problem) const {
  throw Invalid(place(key) + " " + std::string(problem));
}

// Every key present must appear in keys; absent keys are not reported here.
void ObjectReader::only(std::initializer_list<std::string_view> keys) const {
  for (const auto& item : value_.items()) {
    if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
      fail(item.key(), "is not a known setting");
    }
  }
}

bool ObjectReader::has(std::string_view key) const {
  return value_.contains(std::string(key));
}

const nlohmann::json& ObjectReader::raw(std::string_view key) const {
  const auto found = value_.find(std::string(key));
  if (found == value_.end()) fail(key, "is missing");
  return *found;
}

std::string ObjectReader::string(std::string_view key) const {
  const nlohmann::json& found = raw(key);
  // Both a non-string value and "" are refused.
  if (!found.is_string() || found.get_ref<const std::string&>().empty()) {
    fail(key, "must be a non-empty text");
  }
  return found.get<std::string>();
}

// An absent key yields fallback; a present one must still be a non-empty string.
std::string ObjectReader::string_or(std::string_view key, std::string fallback) const {
  return has(key) ? string(key) : fallback;
}

std::uint32_t ObjectReader::u32(std::string_view key, std::uint32_t low, std::uint32_t high) const {
  const nlohmann::json& found = raw(key);
  // is_number_unsigned rejects negative and fractional numbers; the range is inclusive, so low 1
  // and high 16384 accept both 1 and 16384.
  if (!found.is_number_unsigned() || found.get<std::uint64_t>() < low ||
      found.get<std::uint64_t>() > high) {
    fail(key, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<std::uint32_t>(found.get<std::uint64_t>());
}

bool ObjectReader::boolean_or(std::string_view key, bool fallback) const {
  if (!has(key)) return fallback;
  const nlohmann::json& found = raw(key);
  if (!found.is_boolean()) fail(key, "must be true or false");
  return found.get<bool>();
}

std::vector<std::string> ObjectReader::strings(std::string_view key) const {
  // Unlike strings_or_empty, both an absent key and [] fail.
  std::vector<std::string> texts = strings_or_empty(key);
  if (texts.empty()) fail(key, "must list at least one text");
  return texts;
}

std::vector<std::string> ObjectReader::strings_or_empty(std::string_view key) const {
  // An absent key gives an empty list, as does a present empty array.
  if (!has(key)) return {};
  const nlohmann::json& found = raw(key);
  if (!found.is_array()) fail(key, "must be a list of texts");
  std::vector<std::string> texts;
  for (const nlohmann::json& item : found) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      fail(key, "must be a list of non-empty texts");
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

ObjectReader ObjectReader::object(std::string_view key) const {
  return ObjectReader(raw(key), place(key));
}

std::vector<nlohmann::json> ObjectReader::array(std::string_view key) const {
  const nlohmann::json& found = raw(key);
  if (!found.is_array()) fail(key, "must be a list");
  // The elements are copied into the returned vector.
  return std::vector<nlohmann::json>(found.begin(), found.end());
}

}  // namespace kelo::context_gen
