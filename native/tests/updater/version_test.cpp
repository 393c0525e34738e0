/*
 * Checks parse_version and compare_versions against tables: each Order pair must parse and compare
 * as lower-than in both argument orders, equal versions must compare as zero even when their build
 * metadata differs, and each Malformed text must be refused with a failure message that contains
 * the expected phrase. The parameterized suites run one test per table row, so a failing row is
 * reported on its own.
 */
#include "updater/version.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelo::updater {
namespace {

// One table row: two versions where lower must sort strictly before higher.
struct Order {
  std::string lower;
  std::string higher;
};

class VersionOrder : public testing::TestWithParam<Order> {};

TEST_P(VersionOrder, TheLowerPrecedesTheHigherBothWays) {
  const Result<SemanticVersion> lower = parse_version(GetParam().lower);
  const Result<SemanticVersion> higher = parse_version(GetParam().higher);
  ASSERT_TRUE(lower.ok()) << lower.failure();
  ASSERT_TRUE(higher.ok()) << higher.failure();
  // Checking both argument orders catches a comparison that returns a constant sign or ignores one
  // side.
  EXPECT_LT(compare_versions(lower.value(), higher.value()), 0);
  EXPECT_GT(compare_versions(higher.value(), lower.value()), 0);
}

// Rows cover numeric rather than textual comparison ("0.9.9" before "0.10.0", "beta.2" before
// "beta.11", "-9" before "-10"), a pre-release before its release, "alpha" before "alpha.1",
// numeric identifiers before alphanumeric ones, and a major part just past the 32-bit maximum
// (4294967295 then 4294967296), so parsing must keep more than 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, VersionOrder,
                         testing::Values(Order{"0.3.0", "0.3.1"}, Order{"0.9.9", "0.10.0"},
                                         Order{"0.3.9", "1.0.0"}, Order{"1.2.3", "1.10.0"},
                                         Order{"0.3.1-beta", "0.3.1"},
                                         Order{"1.0.0-alpha", "1.0.0-alpha.1"},
                                         Order{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                         Order{"1.0.0-beta.2", "1.0.0-beta.11"},
                                         Order{"1.0.0-beta.11", "1.0.0-rc.1"},
                                         Order{"1.0.0-rc.1", "1.0.0"}, Order{"1.0.0-9", "1.0.0-10"},
                                         Order{"4294967295.0.0", "4294967296.0.0"}));

// Build metadata after "+" takes no part in ordering, so "0.3.0+build.7" equals "0.3.0".
TEST(Version, EqualVersionsCompareEqualWhateverTheirBuildMetadata) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"0.3.0", "0.3.0"}, {"0.3.0+build.7", "0.3.0"}, {"1.0.0-rc.1+a", "1.0.0-rc.1+b"}}) {
    const Result<SemanticVersion> left = parse_version(a);
    const Result<SemanticVersion> right = parse_version(b);
    ASSERT_TRUE(left.ok() && right.ok()) << a << " " << b;
    EXPECT_EQ(compare_versions(left.value(), right.value()), 0) << a << " " << b;
  }
}

struct Malformed {
  std::string text;
  std::string failure;
};

class MalformedVersion : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedVersion, IsRefusedWithItsReason) {
  const Result<SemanticVersion> parsed = parse_version(GetParam().text);
  ASSERT_FALSE(parsed.ok()) << GetParam().text;
  // Only a substring of the failure is required, so a message may carry more detail around the
  // expected phrase.
  EXPECT_NE(parsed.failure().find(GetParam().failure), std::string::npos) << parsed.failure();
}

// The last row's major part has 20 digits, above the largest 64-bit unsigned value (about 1.8e19),
// so it must fail as too large rather than wrap.
INSTANTIATE_TEST_SUITE_P(Table, MalformedVersion,
                         testing::Values(Malformed{"0.3", "major.minor.patch"},
                                         Malformed{"0.3.0.0", "major.minor.patch"},
                                         Malformed{"v0.3.1", "major version is not a number"},
                                         Malformed{"01.3.1", "leading zero"},
                                         Malformed{"0.3.1-", "pre-release"},
                                         Malformed{"0.3.1-beta..1", "pre-release"},
                                         Malformed{"0.3.1-01", "leading zero"},
                                         Malformed{"0.3.1+", "build metadata"},
                                         Malformed{"", "major.minor.patch"},
                                         Malformed{"0.3. 1", "patch version is not a number"},
                                         Malformed{"99999999999999999999.0.0", "too large"}));

}  // namespace
}  // namespace kelo::updater
