#include "updater/manifest.hpp"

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
  } catch (const json::exception& error) {
    // Syntax, and also numbers beyond a double's range ("1e400": out_of_range).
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

// Reads a fixed-width decimal field of `text` at `position` and moves past it.
bool read_digits(std::string_view text, std::size_t& position, std::size_t width, int low,
                 int high) {
  if (text.size() - position < width) return false;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[position + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  position += width;
  return value >= low && value <= high;
}

bool read_char(std::string_view text, std::size_t& position, std::string_view allowed) {
  if (position >= text.size() || allowed.find(text[position]) == std::string_view::npos) {
    return false;
  }
  ++position;
  return true;
}

// date-time of RFC 3339: full-date "T" full-time, "t" or a space also taken as the separator.
// A scan of its own: libstdc++'s std::regex recurses once per character of a repeated group,
// so a long fraction would overflow the stack.
bool is_rfc3339(std::string_view text) {
  std::size_t at = 0;
  const bool date_and_time = read_digits(text, at, 4, 0, 9999) && read_char(text, at, "-") &&
                             read_digits(text, at, 2, 1, 12) && read_char(text, at, "-") &&
                             read_digits(text, at, 2, 1, 31) && read_char(text, at, "Tt ") &&
                             read_digits(text, at, 2, 0, 23) && read_char(text, at, ":") &&
                             read_digits(text, at, 2, 0, 59) && read_char(text, at, ":") &&
                             read_digits(text, at, 2, 0, 60);
  if (!date_and_time) return false;
  if (read_char(text, at, ".")) {
    const std::size_t fraction = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fraction) return false;
  }
  if (read_char(text, at, "Zz")) return at == text.size();
  return read_char(text, at, "+-") && read_digits(text, at, 2, 0, 23) && read_char(text, at, ":") &&
         read_digits(text, at, 2, 0, 59) && at == text.size();
}

// Plain http is only for a development build's own machine: anyone on the path could swap the
// installer, and though the signature check would catch that, the download is refused first.
bool is_loopback_address(const net::Url& url) {
  return url.hostname() == "127.0.0.1" || url.hostname() == "[::1]";
}

Result<PlatformInstaller> parse_platform(const std::string& key, const json& entry,
                                         InstallerTransport transport) {
  const std::string field = "platforms." + key;
  if (!entry.is_object()) {
    return invalid(field, "must be an object, found " + json_reader::describe(entry));
  }
  Result<std::string> url = required_text(entry, "url", field + ".url");
  if (!url) return std::move(url).take_failure();
  Result<net::Url> checked = net::check_http_url(url.value());
  if (!checked) {
    return invalid(field + ".url", "is not an http or https URL: " + checked.failure());
  }
  if (checked.value().scheme() == "http" &&
      !(transport == InstallerTransport::kHttpsOrLoopbackHttp &&
        is_loopback_address(checked.value()))) {
    return invalid(field + ".url",
                   transport == InstallerTransport::kHttpsOnly
                       ? "must be an https URL: an installer is never downloaded over plain http"
                       : "must be an https URL: plain http is taken only on 127.0.0.1 or [::1]");
  }
  Result<std::string> signature = required_text(entry, "signature", field + ".signature");
  if (!signature) return std::move(signature).take_failure();
  if (signature.value().empty()) return invalid(field + ".signature", "is empty");
  return PlatformInstaller{std::move(url).value(), std::move(signature).value()};
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view json_text, InstallerTransport transport) {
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
    Result<PlatformInstaller> installer = parse_platform(key, entry, transport);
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
