/*
 * Runs check_configuration on a fixture configuration folder and package.json, first unchanged and
 * then with one document altered per case. Each case applies a JSON merge patch to one parsed
 * document and passes Settings alongside. The check must then pass, or fail with a text containing
 * the given part. Further tests check how permission sets resolve into commands and scopes, that a
 * deny permission removes a command, and that parse_strict refuses a key given twice in one
 * object.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.hpp"
#include "context_gen/configuration.hpp"
#include "context_gen/json_file.hpp"
#include "context_gen/permissions.hpp"

namespace fs = std::filesystem;
using namespace kelo::context_gen;

namespace {

const fs::path kFixtures = KELO_CONTEXT_FIXTURES;

// Rereads the fixture on every call, so each caller patches a fresh copy. A fixture that fails to
// read throws with the reader's failure text.
ConfigInput fixture_input() {
  auto input = read_configuration(kFixtures / "config", kFixtures / "package.json");
  if (!input) throw std::runtime_error(input.failure());
  return std::move(input).value();
}

// Returns a reference into input, so merge_patch changes the copy that check_configuration will
// see. Capability files are searched before manifests, and the first file with the name wins. An
// unknown name throws, which fails the test.
nlohmann::json& document(ConfigInput& input, const std::string& name) {
  if (name == "app.json") return input.app;
  if (name == "web-scripts.json") return input.web_scripts;
  for (auto* list : {&input.capabilities, &input.manifests}) {
    for (auto& [file, json] : *list) {
      if (file == name) return json;
    }
  }
  throw std::runtime_error("no document " + name);
}

// Encodes the characters of text as bytes; the cases use it to build pubkey settings from key-file
// text.
std::string base64_of(std::string_view text) {
  return kelo::base64::encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// %W and %M stand for width and minWidth, while height 600 and minHeight 300 stay fixed.
constexpr const char* kWindow =
    R"({"label": "main", "url": "index.html", "title": "t", "width": %W, "height": 600,
        "minWidth": %M, "minHeight": 300})";

// A merge patch replaces an array as a whole, so this patch swaps the fixture's window list for
// this one window. Example: window_patch(800, 900) gives width 800 and minWidth 900, which the
// minimum_above_size case expects to fail.
std::string window_patch(int width, int min_width) {
  std::string window = kWindow;
  window.replace(window.find("%W"), 2, std::to_string(width));
  window.replace(window.find("%M"), 2, std::to_string(min_width));
  return R"({"app": {"windows": [)" + window + "]}}";
}

struct ConfigCase {
  std::string name;
  std::string file;   // the document the patch changes
  std::string patch;  // a JSON merge patch (RFC 7386); "null" values remove keys
  Settings settings;
  std::string failure;  // a part of the failure text; empty: the configuration passes
};

std::vector<ConfigCase> config_cases() {
  // A Base64 key line, used without any comment line to build the pubkey_without_comment case.
  const std::string key_line = "RWRmWT0+ECCRs0jD9mR7awr1kq1P10GThE1XHS4R7uvAXlfravUXhtyH";
  // Settings are positional. Going by the cases, the first is the identifier, the second the
  // updater endpoint, the third the pubkey and the fourth the native project's version. The fifth,
  // when true, lets an http endpoint pass if it is on the loopback address and uses the
  // /download/latest.json path. When false, the same address fails as not https.
  return {
      {"fixture_as_written", "app.json", "{}", {}, ""},
      {"identifier_setting", "app.json", "{}", {"com.example.other", "", "", ""}, ""},
      {"loopback_updater",
       "app.json",
       "{}",
       {"", "https://127.0.0.1:8443/download/latest.json", "", ""},
       ""},
      {"csp_as_list",
       "app.json",
       R"({"app": {"security": {"csp": {"img-src": ["'self'"]}}}})",
       {},
       ""},
      {"unknown_permission",
       "main.json",
       R"({"permissions": ["core:default", "os:allow-hostname"]})",
       {},
       "names unknown permission os:allow-hostname"},
      {"misspelt_permission",
       "main.json",
       R"({"permissions": ["opener:allow-open-urls"]})",
       {},
       "names unknown permission opener:allow-open-urls"},
      {"zero_width", "app.json", window_patch(0, 0), {}, "width must be a whole number from 1"},
      {"huge_width", "app.json", window_patch(20000, 300), {}, "width must be a whole number"},
      {"minimum_above_size", "app.json", window_patch(800, 900), {}, "must not exceed"},
      {"size_as_text",
       "app.json",
       R"({"app": {"windows": [{"label": "main", "url": "index.html", "title": "t",
           "width": "800", "height": 600, "minWidth": 1, "minHeight": 1}]}})",
       {},
       "width must be a whole number"},
      {"http_updater_setting",
       "app.json",
       "{}",
       {"", "http://updates.example.org/download/latest.json", "", ""},
       "must be an https address"},
      {"loopback_http_updater_in_development",
       "app.json",
       "{}",
       {"", "http://127.0.0.1:8787/download/latest.json", "", "", true},
       ""},
      {"loopback_http_updater_in_a_release",
       "app.json",
       "{}",
       {"", "http://127.0.0.1:8787/download/latest.json", "", "", false},
       "must be an https address"},
      {"remote_http_updater_in_development",
       "app.json",
       "{}",
       {"", "http://updates.example.org/download/latest.json", "", "", true},
       "must be on the loopback address"},
      {"loopback_http_updater_other_path",
       "app.json",
       "{}",
       {"", "http://127.0.0.1:8787/latest.json", "", "", true},
       "the path must be /download/latest.json"},
      {"updater_other_path",
       "app.json",
       R"({"plugins": {"updater": {"endpoints": ["https://updates.example.org/latest.json"]}}})",
       {},
       "the path must be /download/latest.json"},
      {"updater_with_user",
       "app.json",
       "{}",
       {"", "https://me@updates.example.org/download/latest.json", "", ""},
       "must name a host"},
      {"pubkey_not_base64",
       "app.json",
       "{}",
       {"", "", "not base64!", ""},
       "is not a minisign public key: not standard Base64"},
      {"pubkey_without_comment",
       "app.json",
       "{}",
       {"", "", base64_of(key_line + "\n"), ""},
       "untrusted comment"},
      {"pubkey_short_key",
       "app.json",
       "{}",
       {"", "", base64_of("untrusted comment: minisign public key 1\nRWRmWT0+\n"), ""},
       "Ed25519 minisign key"},
      {"version_differs_from_web",
       "app.json",
       R"({"version": "1.2.4"})",
       {},
       "web package's version is 1.2.3"},
      {"version_differs_from_project",
       "app.json",
       "{}",
       {"", "", "", "0.3.0"},
       "native project's version is 0.3.0"},
      {"identifier_with_blank",
       "app.json",
       "{}",
       {"kelo chat", "", "", ""},
       "not in reversed-domain form"},
      {"identifier_without_dot",
       "app.json",
       R"({"identifier": "kelochat"})",
       {},
       "not in reversed-domain form"},
      {"misspelt_setting",
       "app.json",
       R"({"app": {"windowIcn": "icons/icon.png"}})",
       {},
       "app.windowIcn is not a known setting"},
      {"remote_origin_granted",
       "main.json",
       R"({"remote": {"urls": ["https://*"]}})",
       {},
       "main.json.remote is not a known setting"},
      {"not_local", "main.json", R"({"local": false})", {}, "must be true"},
      {"unknown_window",
       "main.json",
       R"({"windows": ["main", "second"]})",
       {},
       "names window second"},
      {"unsafe_inline_script",
       "app.json",
       R"({"app": {"security": {"csp": {"script-src": "'self' 'unsafe-inline'"}}}})",
       {},
       "must not allow 'unsafe-inline'"},
      {"hash_in_csp",
       "app.json",
       R"({"app": {"security": {"csp": {"script-src": "'self' 'sha256-abc='"}}}})",
       {},
       "must not name hash or nonce sources"},
      {"no_script_src",
       "app.json",
       R"({"app": {"security": {"csp": {"script-src": null}}}})",
       {},
       "script-src is missing"},
      {"unknown_directive",
       "app.json",
       R"({"app": {"security": {"csp": {"scrip-src": "'self'"}}}})",
       {},
       "scrip-src is not a known directive"},
      {"monochrome_icon",
       "app.json",
       R"({"app": {"windowIcon": "icons/grey.png"}})",
       {},
       "monochrome"},
      {"icon_not_png",
       "app.json",
       R"({"app": {"windowIcon": "icons/not-a.png"}})",
       {},
       "not a PNG image"},
      {"missing_icon",
       "app.json",
       R"({"bundle": {"icon": ["icons/icon.png", "icons/gone.png"]}})",
       {},
       "names a missing file: icons/gone.png"},
      {"icon_outside_config",
       "app.json",
       R"({"bundle": {"icon": ["icons/icon.png", "../package.json"]}})",
       {},
       "must stay inside the configuration folder"},
      {"set_names_unknown",
       "core-window.json",
       R"({"sets": {"default": {"permissions": ["allow-titel"]}}})",
       {},
       "names unknown permission core:window:allow-titel"},
      {"sets_include_each_other",
       "core.json",
       R"({"sets": {"default": {"permissions": ["loop"]},
                    "loop": {"description": "x", "permissions": ["default"]}}})",
       {},
       "includes itself"},
      {"permission_for_unknown_command",
       "opener.json",
       R"({"permissions": {"allow-default-urls": {"commands": {"allow": ["open_file"]}}}})",
       {},
       "names unknown command open_file"},
      {"bad_scheme",
       "app.json",
       R"({"plugins": {"deep-link": {"desktop": {"schemes": ["Kelo Chat"]}}}})",
       {},
       "not a URL scheme"},
      {"unknown_install_mode",
       "app.json",
       R"({"plugins": {"updater": {"windows": {"installMode": "silent"}}}})",
       {},
       "installMode must be"},
      {"unknown_installer",
       "app.json",
       R"({"bundle": {"targets": "zip"}})",
       {},
       "one installer kind"},
      {"no_windows", "app.json", R"({"app": {"windows": []}})", {}, "at least one window"},
  };
}

class ConfigurationCheck : public testing::TestWithParam<ConfigCase> {};

// Each case starts from a freshly read fixture, so no patch carries over into another case.
TEST_P(ConfigurationCheck, PassesOrFailsWithItsReason) {
  const ConfigCase& c = GetParam();
  ConfigInput input = fixture_input();
  // A null value in the patch deletes its key, which is how no_script_src removes script-src.
  document(input, c.file).merge_patch(nlohmann::json::parse(c.patch));
  const auto checked = check_configuration(input, c.settings);
  if (c.failure.empty()) {
    ASSERT_TRUE(checked.ok()) << checked.failure();
    // On a pass, an identifier or endpoint given in the settings must replace what the documents
    // name, and the endpoint list must then hold only that one address. An empty setting is not
    // checked.
    if (!c.settings.identifier.empty()) {
      EXPECT_EQ(checked.value().identifier, c.settings.identifier);
    }
    if (!c.settings.updater_endpoint.empty()) {
      EXPECT_EQ(checked.value().updater_endpoints,
                std::vector<std::string>{c.settings.updater_endpoint});
    }
  } else {
    ASSERT_FALSE(checked.ok()) << "passed, expected: " << c.failure;
    // Failure text is matched as a substring, so each case names only its distinctive part.
    EXPECT_NE(checked.failure().find(c.failure), std::string::npos) << checked.failure();
  }
}

// The name lambda makes each case's name the test's name, so names must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ConfigurationCheck, testing::ValuesIn(config_cases()),
                         [](const auto& test) { return test.param.name; });

TEST(Capability, ResolvesSetsToCommandsAndScopes) {
  const auto checked = check_configuration(fixture_input(), {});
  ASSERT_TRUE(checked.ok()) << checked.failure();
  // Uses default Settings on the unchanged fixture. The expected command list is in sorted order,
  // so the resolved commands must come out sorted.
  const Capability& capability = checked.value().capabilities.at(0);
  // core:default -> core:window:default (title, internal_toggle_maximize), plus the single
  // grants; process:exit and window:set_title are published but not granted.
  EXPECT_EQ(capability.allowed_commands,
            (std::vector<std::string>{"plugin:opener|open_url", "plugin:process|restart",
                                      "plugin:window|internal_toggle_maximize",
                                      "plugin:window|start_dragging", "plugin:window|title"}));
  ASSERT_EQ(capability.scopes.size(), 1u);
  EXPECT_EQ(capability.scopes[0].plugin, "opener");
  // The opener scope keeps allow and deny patterns as separate lists, each in the order given.
  EXPECT_EQ(capability.scopes[0].allow, (std::vector<std::string>{"mailto:*", "https://*"}));
  EXPECT_EQ(capability.scopes[0].deny, (std::vector<std::string>{"https://blocked.example/*"}));
}

TEST(Capability, DenyWinsOverAllow) {
  ConfigInput input = fixture_input();
  // Appending to the parsed permissions array adds a deny for a command that core:default already
  // allows.
  document(input, "main.json")["permissions"].push_back("core:window:deny-title");
  const auto checked = check_configuration(input, {});
  ASSERT_TRUE(checked.ok()) << checked.failure();
  const auto& allowed = checked.value().capabilities.at(0).allowed_commands;
  // The denied command is gone entirely, while another command from the same set remains exactly
  // once.
  EXPECT_EQ(std::count(allowed.begin(), allowed.end(), "plugin:window|title"), 0);
  EXPECT_EQ(std::count(allowed.begin(), allowed.end(), "plugin:window|start_dragging"), 1);
}

TEST(JsonFile, KeyGivenTwiceFails) {
  // Only a key repeated within one object throws. The same key in sibling objects, or under
  // different parents, is accepted.
  EXPECT_THROW(parse_strict(R"({"a": {"b": 1, "b": 2}})", "x.json"), std::runtime_error);
  EXPECT_NO_THROW(parse_strict(R"({"a": {"b": 1}, "c": [{"b": 2}, {"b": 3}]})", "x.json"));
}

}  // namespace
