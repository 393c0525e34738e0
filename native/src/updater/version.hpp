#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace kelo::updater {

// A semantic version (major.minor.patch, an optional pre-release, optional build metadata).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers. The build metadata
// is checked and then dropped, since it never counts in a comparison.
Result<SemanticVersion> parse_version(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b` in semantic-version order:
// numbers compare numerically, a pre-release precedes its release, and pre-release identifiers
// compare one by one (numeric ones numerically and below alphanumeric ones).
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kelo::updater
