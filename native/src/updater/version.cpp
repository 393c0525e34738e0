#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace kelo::updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_characters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

Result<std::uint64_t> number(std::string_view part, std::string_view what) {
  if (!all_digits(part)) return Failure{std::string(what) + " is not a number"};
  if (part.size() > 1 && part[0] == '0') {
    return Failure{std::string(what) + " has a leading zero"};
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) {
    return Failure{std::string(what) + " is too large"};
  }
  return value;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Numeric identifiers carry no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

}  // namespace

Result<SemanticVersion> parse_version(std::string_view text) {
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (const std::string_view identifier : split(rest.substr(plus + 1), '.')) {
      if (!identifier_characters(identifier)) return Failure{"the build metadata is malformed"};
    }
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (const std::string_view identifier : split(rest.substr(dash + 1), '.')) {
      if (!identifier_characters(identifier)) return Failure{"the pre-release is malformed"};
      if (all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
        return Failure{"a numeric pre-release identifier has a leading zero"};
      }
      version.pre_release.emplace_back(identifier);
    }
    rest = rest.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(rest, '.');
  if (core.size() != 3) return Failure{"expected major.minor.patch"};
  Result<std::uint64_t> major = number(core[0], "the major version");
  if (!major) return std::move(major).take_failure();
  Result<std::uint64_t> minor = number(core[1], "the minor version");
  if (!minor) return std::move(minor).take_failure();
  Result<std::uint64_t> patch = number(core[2], "the patch version");
  if (!patch) return std::move(patch).take_failure();
  version.major = major.value();
  version.minor = minor.value();
  version.patch = patch.value();
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (const auto& [x, y] :
       {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) {
      return order;
    }
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace kelo::updater
