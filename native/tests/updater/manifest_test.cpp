/*
 * Tests parse_manifest, which turns a manifest's JSON text into an UpdateManifest or into a
 * failure naming the fault. Most cases merge a JSON patch into good_manifest, and cases that no
 * patch can express give the whole text instead. Table failures are matched as substrings, while
 * the transport test compares them whole. Further tests cover dates, plain-http installer URLs and
 * keys repeated across objects.
 */
#include "updater/manifest.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelo::updater {
namespace {

// A complete manifest; cases patch it (RFC 7386: null removes a key).
nlohmann::json good_manifest() {
  // Both platform entries are complete, so removing one or both with a null patch still leaves a
  // valid manifest.
  return nlohmann::json::parse(R"({
    "version": "0.3.1",
    "notes": "Fixes\nand more",
    "pub_date": "2026-12-15T12:00:00Z",
    "platforms": {
      "windows-x86_64-nsis": {"url": "https://download.kelo.chat/kelo-0.3.1-setup.exe",
                              "signature": "dW50cnVzdGVk"},
      "linux-x86_64-nsis": {"url": "https://download.kelo.chat/kelo-0.3.1-setup",
                            "signature": "dW50cnVzdGVk"}
    }
  })");
}

TEST(Manifest, ReadsEveryField) {
  const Result<UpdateManifest> manifest = parse_manifest(good_manifest().dump());
  ASSERT_TRUE(manifest.ok()) << manifest.failure();
  EXPECT_EQ(manifest.value().version_text, "0.3.1");
  EXPECT_EQ(manifest.value().notes, "Fixes\nand more");
  EXPECT_EQ(manifest.value().pub_date, "2026-12-15T12:00:00Z");
  // Platforms are kept by name, two here, each with its url and signature as written.
  ASSERT_EQ(manifest.value().platforms.size(), 2U);
  const PlatformInstaller& linux = manifest.value().platforms.at("linux-x86_64-nsis");
  EXPECT_EQ(linux.url, "https://download.kelo.chat/kelo-0.3.1-setup");
  EXPECT_EQ(linux.signature, "dW50cnVzdGVk");
}

struct ManifestCase {
  std::string name;
  std::string patch;    // merged into the good manifest; "raw:" + text replaces it whole
  std::string failure;  // empty: accepted
};

class ManifestCheck : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCheck, AcceptsOrNamesTheFault) {
  std::string text;
  // substr(4) drops the four characters of raw:.
  if (GetParam().patch.starts_with("raw:")) {
    text = GetParam().patch.substr(4);
  } else {
    nlohmann::json manifest = good_manifest();
    manifest.merge_patch(nlohmann::json::parse(GetParam().patch));
    text = manifest.dump();
  }
  const Result<UpdateManifest> parsed = parse_manifest(text);
  // An empty expected failure means the text must be accepted. Otherwise the failure only has to
  // contain the expected words.
  if (GetParam().failure.empty()) {
    EXPECT_TRUE(parsed.ok()) << parsed.failure();
  } else {
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.failure().find(GetParam().failure), std::string::npos) << parsed.failure();
  }
}

// Notes and pub_date may be absent, unknown keys are ignored and an empty platforms object passes.
// A number beyond a double counts as not JSON, even nested. A 30,000-digit fraction of a second
// must be judged without exhausting the stack. A JSON object holds each key once, so repeated keys
// can only be written raw; the failure quotes the key. Failures about nested fields give the full
// path, such as platforms.linux-x86_64-nsis.url.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestCheck,
    ::testing::Values(
        ManifestCase{"without_notes_and_date", R"({"notes": null, "pub_date": null})", ""},
        ManifestCase{"unknown_fields_ignored", R"({"channel": "beta", "platforms":
            {"linux-x86_64-nsis": {"size": 12}}})",
                     ""},
        ManifestCase{"no_platforms_at_all", R"({"platforms": {"windows-x86_64-nsis": null,
            "linux-x86_64-nsis": null}})",
                     ""},
        ManifestCase{"offset_date", R"({"pub_date": "2026-12-15T12:00:00.5+03:00"})", ""},
        ManifestCase{"not_json", "raw:{\"version\": ", "it is not JSON"},
        // The JSON reader throws out_of_range for these, not parse_error.
        ManifestCase{"number_beyond_a_double", "raw:[1e400]", "it is not JSON"},
        ManifestCase{"nested_number_beyond_a_double",
                     R"(raw:{"version": "0.3.1", "notes": [-1e400], "platforms": {}})",
                     "it is not JSON"},
        // One digit per recursion of a regular expression would overflow the stack.
        ManifestCase{"long_fraction_of_a_second",
                     R"({"pub_date": "2026-12-15T12:00:00.)" + std::string(30'000, '1') + R"(Z"})",
                     ""},
        ManifestCase{"long_fraction_then_junk",
                     R"({"pub_date": "2026-12-15T12:00:00.)" + std::string(30'000, '1') + R"(?"})",
                     "pub_date is not an RFC 3339 date and time"},
        ManifestCase{"not_an_object", "raw:[1, 2]", "must be a JSON object, found an array"},
        ManifestCase{"version_missing", R"({"version": null})", "version is missing"},
        ManifestCase{"version_a_number", R"({"version": 3})", "version must be a text"},
        ManifestCase{"version_not_semantic", R"({"version": "0.3"})",
                     "version is not a semantic version"},
        ManifestCase{"notes_a_number", R"({"notes": 1})", "notes must be a text or null"},
        ManifestCase{"date_without_time", R"({"pub_date": "2026-12-15"})",
                     "pub_date is not an RFC 3339"},
        ManifestCase{"platforms_missing", R"({"platforms": null})", "platforms is missing"},
        ManifestCase{"platforms_a_list", "raw:{\"version\": \"0.3.1\", \"platforms\": []}",
                     "platforms must be an object"},
        ManifestCase{"entry_a_text", R"({"platforms": {"linux-x86_64-nsis": "x"}})",
                     "platforms.linux-x86_64-nsis must be an object"},
        ManifestCase{"url_missing", R"({"platforms": {"linux-x86_64-nsis": {"url": null}}})",
                     "platforms.linux-x86_64-nsis.url is missing"},
        ManifestCase{"url_ftp",
                     R"({"platforms": {"linux-x86_64-nsis": {"url": "ftp://host/setup"}}})",
                     "platforms.linux-x86_64-nsis.url is not an http or https URL"},
        ManifestCase{"url_relative",
                     R"({"platforms": {"linux-x86_64-nsis": {"url": "/download/setup"}}})",
                     "platforms.linux-x86_64-nsis.url is not an http or https URL"},
        ManifestCase{"signature_missing",
                     R"({"platforms": {"linux-x86_64-nsis": {"signature": null}}})",
                     "platforms.linux-x86_64-nsis.signature is missing"},
        ManifestCase{"signature_empty",
                     R"({"platforms": {"linux-x86_64-nsis": {"signature": ""}}})",
                     "platforms.linux-x86_64-nsis.signature is empty"},
        ManifestCase{"version_twice",
                     "raw:{\"version\": \"9.0.0\", \"version\": \"0.3.1\", \"platforms\": {}}",
                     "the key \"version\" is given twice"},
        ManifestCase{"url_twice_in_an_entry",
                     "raw:{\"version\": \"0.3.1\", \"platforms\": {\"linux-x86_64-nsis\": "
                     "{\"url\": \"https://a/x\", \"url\": \"https://b/x\", \"signature\": \"e\"}}}",
                     "the key \"url\" is given twice"}),
    [](const auto& test) { return test.param.name; });

TEST(Manifest, TakesPlainHttpInstallersOnlyFromTheLoopbackAddressOfADevelopmentBuild) {
  constexpr auto kHttpsOnly = InstallerTransport::kHttpsOnly;
  constexpr auto kLoopback = InstallerTransport::kHttpsOrLoopbackHttp;
  // Every refusal here starts with this prefix.
  const std::string refused = "platforms.linux-x86_64-nsis.url must be an https URL: ";
  struct Case {
    std::string url;
    InstallerTransport transport;
    std::string failure;  // empty: accepted
  };
  const Case cases[] = {
      {"https://download.kelo.chat/setup", kHttpsOnly, ""},
      {"https://127.0.0.1:8787/setup", kHttpsOnly, ""},
      {"http://download.kelo.chat/setup", kHttpsOnly,
       refused + "an installer is never downloaded over plain http"},
      {"http://127.0.0.1:8787/download/files/setup", kHttpsOnly,
       refused + "an installer is never downloaded over plain http"},
      {"http://127.0.0.1:8787/download/files/setup", kLoopback, ""},
      {"http://[::1]:8787/setup", kLoopback, ""},
      {"HTTP://127.0.0.1/setup", kLoopback, ""},
      {"http://download.kelo.chat/setup", kLoopback,
       refused + "plain http is taken only on 127.0.0.1 or [::1]"},
      {"http://localhost:8787/setup", kLoopback,
       refused + "plain http is taken only on 127.0.0.1 or [::1]"},
      {"http://127.0.0.1.example.org/setup", kLoopback,
       refused + "plain http is taken only on 127.0.0.1 or [::1]"},
      {"http://10.0.0.1/setup", kLoopback,
       refused + "plain http is taken only on 127.0.0.1 or [::1]"},
  };
  for (const Case& test : cases) {
    nlohmann::json manifest = good_manifest();
    // Only the linux entry's url changes, so any failure comes from that url.
    manifest["platforms"]["linux-x86_64-nsis"]["url"] = test.url;
    const Result<UpdateManifest> parsed = parse_manifest(manifest.dump(), test.transport);
    if (test.failure.empty()) {
      EXPECT_TRUE(parsed.ok()) << test.url << ": " << parsed.failure();
    } else {
      ASSERT_FALSE(parsed.ok()) << test.url;
      EXPECT_EQ(parsed.failure(), test.failure);
    }
  }
}

TEST(Manifest, DatesAreRfc3339DateTimes) {
  struct Case {
    std::string_view date;
    bool accepted;
  };
  // Accepted are lower-case t and z, a space in place of T, second 60, fractions, and offsets up
  // to 23:59. Refused are month 13, day 0 or 32, hour 24, minute 60, second 61, offset hour 24, a
  // dot without digits, an offset without minutes, no zone, anything after the zone, a two-digit
  // year and the empty text.
  const Case cases[] = {
      {"2026-12-15T12:00:00Z", true},        {"2026-12-15t12:00:00z", true},
      {"2026-12-15 23:59:60Z", true},        {"2026-12-15T12:00:00.123-23:59", true},
      {"2026-13-15T12:00:00Z", false},       {"2026-12-32T12:00:00Z", false},
      {"2026-12-00T12:00:00Z", false},       {"2026-12-15T24:00:00Z", false},
      {"2026-12-15T12:60:00Z", false},       {"2026-12-15T12:00:61Z", false},
      {"2026-12-15T12:00:00.Z", false},      {"2026-12-15T12:00:00+24:00", false},
      {"2026-12-15T12:00:00+03", false},     {"2026-12-15T12:00:00", false},
      {"2026-12-15T12:00:00Z ", false},      {"26-12-15T12:00:00Z", false},
      {"2026-12-15T12:00:00+03:00x", false}, {"", false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the date to any failure reported during this iteration.
    SCOPED_TRACE(c.date);
    nlohmann::json manifest = good_manifest();
    manifest["pub_date"] = c.date;
    EXPECT_EQ(parse_manifest(manifest.dump()).ok(), c.accepted);
  }
}

TEST(Manifest, TheSameKeyInTwoObjectsIsNoDuplicate) {
  // url and signature appear in both entries, so a key counts as given twice only within one
  // object.
  const Result<UpdateManifest> parsed = parse_manifest(
      R"({"version": "0.3.1", "platforms": {"a-b-c": {"url": "https://x/a", "signature": "s"},
          "d-e-f": {"url": "https://x/d", "signature": "s"}}})");
  EXPECT_TRUE(parsed.ok()) << parsed.failure();
}

}  // namespace
}  // namespace kelo::updater
