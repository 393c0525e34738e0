#include "updater/manifest.hpp"

#include <regex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/json_reader.hpp"
#include "net/http_url.hpp"

namespace kelo::updater {
namespace {

using nlohmann::json;

// nlohmann keeps the last of two equal keys silently; the parser callback sees every key, so a
// stack of the keys seen per open object finds the second one.
std::optional<std::string> parse_refusing_duplicates(std::string_view text, json& out) {
  std::vector<std::set<std::string>> open;
  std::optional<std::string> duplicate;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& value) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(value.get<std::string>()).second && !duplicate) {
          duplicate = value.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    out = json::parse(text.begin(), text.end(), watch);
  } catch (const json::parse_error& error) {
    return std::string("it is not JSON (") + error.what() + ")";
  }
  if (duplicate) return "the key \"" + *duplicate + "\" is given twice";
  return std::nullopt;
}

Failure invalid(std::string_view field, std::string_view problem) {
  return Failure{std::string(field) + " " + std::string(problem)};
}

// A text field that may be absent or null.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return invalid(key, "must be a text or null, found " + json_reader::describe(*found));
  }
  return std::optional<std::string>(found->get<std::string>());
}

Result<std::string> required_text(const json& object, std::string_view key,
                                  std::string_view field) {
  const auto found = object.find(key);
  if (found == object.end()) return invalid(field, "is missing");
  if (!found->is_string()) {
    return invalid(field, "must be a text, found " + json_reader::describe(*found));
  }
  return found->get<std::string>();
}

bool is_rfc3339(const std::string& text) {
  static const std::regex pattern(
      "[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])[Tt ]([01][0-9]|2[0-3]):[0-5][0-9]:"
      "([0-5][0-9]|60)(\\.[0-9]+)?([Zz]|[+-]([01][0-9]|2[0-3]):[0-5][0-9])");
  return std::regex_match(text, pattern);
}

Result<PlatformInstaller> parse_platform(const std::string& key, const json& entry) {
  const std::string field = "platforms." + key;
  if (!entry.is_object()) {
    return invalid(field, "must be an object, found " + json_reader::describe(entry));
  }
  Result<std::string> url = required_text(entry, "url", field + ".url");
  if (!url) return std::move(url).take_failure();
  if (Result<net::Url> checked = net::check_http_url(url.value()); !checked) {
    return invalid(field + ".url", "is not an http or https URL: " + checked.failure());
  }
  Result<std::string> signature = required_text(entry, "signature", field + ".signature");
  if (!signature) return std::move(signature).take_failure();
  if (signature.value().empty()) return invalid(field + ".signature", "is empty");
  return PlatformInstaller{std::move(url).value(), std::move(signature).value()};
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view json_text) {
  json document;
  if (std::optional<std::string> problem = parse_refusing_duplicates(json_text, document)) {
    return Failure{*problem};
  }
  if (!document.is_object()) {
    return Failure{"it must be a JSON object, found " + json_reader::describe(document)};
  }
  UpdateManifest manifest;
  Result<std::string> version = required_text(document, "version", "version");
  if (!version) return std::move(version).take_failure();
  Result<SemanticVersion> parsed = parse_version(version.value());
  if (!parsed) return invalid("version", "is not a semantic version: " + parsed.failure());
  manifest.version_text = std::move(version).value();
  manifest.version = std::move(parsed).value();

  Result<std::optional<std::string>> notes = optional_text(document, "notes");
  if (!notes) return std::move(notes).take_failure();
  manifest.notes = std::move(notes).value();
  Result<std::optional<std::string>> date = optional_text(document, "pub_date");
  if (!date) return std::move(date).take_failure();
  if (date.value() && !is_rfc3339(*date.value())) {
    return invalid("pub_date", "is not an RFC 3339 date and time");
  }
  manifest.pub_date = std::move(date).value();

  const auto platforms = document.find("platforms");
  if (platforms == document.end()) return invalid("platforms", "is missing");
  if (!platforms->is_object()) {
    return invalid("platforms", "must be an object, found " + json_reader::describe(*platforms));
  }
  for (const auto& [key, entry] : platforms->items()) {
    Result<PlatformInstaller> installer = parse_platform(key, entry);
    if (!installer) return std::move(installer).take_failure();
    manifest.platforms.emplace(key, std::move(installer).value());
  }
  return manifest;
}

std::string platform_key(std::string_view os, std::string_view arch,
                         std::string_view installer_kind) {
  return std::string(os) + "-" + std::string(arch) + "-" + std::string(installer_kind);
}

std::string_view build_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#else
  return "unknown";
#endif
}

}  // namespace kelo::updater
