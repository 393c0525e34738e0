/*
 * Checks the app context compiled into the binary against the built web files in the dist
 * directory and against the fixture files. Each embedded asset must decompress to its built file,
 * and script hashes must agree with ones computed by the openssl command-line tool. The
 * capability, content-security-policy, window and updater settings must hold the expected values.
 * Every test reads the one AppContext returned by context(), built on first use. The openssl
 * checks run shell pipelines through popen, so those tests need openssl and base64 to be reachable
 * from the shell.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.hpp"
#include "context/app_context.hpp"

namespace fs = std::filesystem;
using namespace kelo::context;

namespace {

const fs::path kFixtures = KELO_CONTEXT_FIXTURES;
const fs::path kDist = KELO_WEB_DIST_DIR;

// build_context may run only once per process; every test of this file shares that one build.
const AppContext& context() {
  static const AppContext built = build_context(embedded_assets());
  return built;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies a Texts range into owned strings so it can be compared with a vector of expected strings.
std::vector<std::string> strings(Texts texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// A stream opened by popen must be closed with pclose, which also waits for the shell to finish.
struct PipeClose {
  void operator()(FILE* pipe) const noexcept { pclose(pipe); }
};

// The standard output of a shell command.
std::string run(const std::string& command) {
  // Returns an empty string if popen fails. Otherwise it reads in 4096-byte chunks until fread
  // returns 0, at end of output or on error.
  const std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) {
    out.append(buffer.data(), n);
  }
  return out;
}

// Keys each regular file under the dist directory by its path relative to that directory, with a
// leading slash and forward slashes. For example, dist/assets/app.js becomes "/assets/app.js", the
// form AssetTable::find is probed with.
std::map<std::string, fs::path> built_files() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      files["/" + entry.path().lexically_relative(kDist).generic_string()] = entry.path();
    }
  }
  return files;
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsBuiltFile) {
  const auto files = built_files();
  const AssetTable& table = context().assets;
  // The counts are compared first. Since every built file must then be found, the table can hold
  // no entry beyond them.
  ASSERT_EQ(table.size(), files.size());
  for (const auto& [key, path] : files) {
    const auto asset = table.find(key);
    ASSERT_TRUE(asset.has_value()) << key;
    const auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes.ok()) << bytes.failure();
    const std::string stored(bytes.value().begin(), bytes.value().end());
    EXPECT_TRUE(stored == read(path)) << key;
  }
}

// The window size a brotli stream declares in its first bits (RFC 7932, section 9.1).
int window_bits(std::span<const std::uint8_t> stream) {
  const std::uint8_t first = stream[0];
  if ((first & 1) == 0) return 16;
  if (const int n = (first >> 1) & 7; n != 0) return 17 + n;
  const int m = (first >> 4) & 7;
  return m == 0 ? 17 : 8 + m;
}

TEST(EmbeddedAssets, EveryStreamUsesA22BitWindow) {
  const AssetTable& table = context().assets;
  for (std::size_t i = 0; i < table.size(); ++i) {
    ASSERT_FALSE(table[i].compressed.empty());
    EXPECT_EQ(window_bits(table[i].compressed), 22) << table[i].path;
  }
}

TEST(EmbeddedAssets, ScriptHashesMatchOpenssl) {
  std::vector<std::string> expected;
  for (const auto& [key, path] : built_files()) {
    if (!key.ends_with(".js")) continue;
    // Only files ending in .js are hashed. A SHA-256 digest is 32 bytes, which Base64 writes as 4
    // * 11 = 44 characters, so any other length means the pipeline failed.
    std::string digest = run("openssl dgst -sha256 -binary '" + path.string() + "' | base64");
    while (!digest.empty() && digest.back() == '\n') digest.pop_back();
    ASSERT_EQ(digest.size(), 44u) << "openssl gave: " << digest;
    expected.push_back("'sha256-" + digest + "'");
  }
  // The expected list is sorted by hash text, so script_hashes must give its hashes in that same
  // order.
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(strings(context().assets.script_hashes()), expected);
  // The 8 characters of 'sha256-, plus the 44-character digest, plus the closing quote make 53.
  for (const auto& hash : expected) EXPECT_EQ(hash.size(), 53u);
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
  const AssetTable& table = context().assets;
  ASSERT_TRUE(table.find("/index.html").has_value());
  EXPECT_EQ(table.find("/index.html")->content_type, "text/html");
  // Keys are not normalized. A key without its leading slash or in another case does not match,
  // "/" does not map to the index page, and a hashed-name pattern is not a wildcard.
  for (const char* key :
       {"index.html", "/index.htm", "/INDEX.HTML", "/", "", "/assets/index-XXXXXXXX.js"}) {
    EXPECT_FALSE(table.find(key).has_value()) << key;
  }
  // Only /index.html carries an inline script, so the table holds one entry, naming it.
  ASSERT_EQ(table.inline_script_hashes().size(), 1u);
  EXPECT_EQ(table.inline_script_hashes()[0].document, "/index.html");
}

// The page document's own script (the theme before its first paint) runs under the policy only
// through its hash.
TEST(EmbeddedAssets, InlineScriptHashesMatchOpenssl) {
  const std::string html = read(built_files().at("/index.html"));
  constexpr std::string_view kOpen = "<script>";
  std::vector<std::string> expected;
  // Only a bare "<script>" tag matches, so scripts with attributes are not counted; each body runs
  // to the next "</script>". Every body is written to the same temporary file and then hashed with
  // openssl.
  for (std::size_t at = html.find(kOpen); at != std::string::npos; at = html.find(kOpen, at + 1)) {
    const std::size_t begin = at + kOpen.size();
    const fs::path body = fs::path(testing::TempDir()) / "kelo-inline-script.js";
    std::ofstream(body, std::ios::binary)
        << html.substr(begin, html.find("</script>", begin) - begin);
    std::string digest = run("openssl dgst -sha256 -binary '" + body.string() + "' | base64");
    while (!digest.empty() && digest.back() == '\n') digest.pop_back();
    ASSERT_EQ(digest.size(), 44u) << "openssl gave: " << digest;
    expected.push_back("'sha256-" + digest + "'");
  }
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(strings(context().assets.inline_script_hashes("/index.html")), expected);
}

TEST(EmbeddedAssets, CorruptStreamFails) {
  const auto asset = context().assets.find("/index.html");
  ASSERT_TRUE(asset.has_value());
  Asset truncated = *asset;
  // Decompression must fail on a stream cut to half its length, and also on a declared size
  // lowered by one byte. A stream whose decoded length differs from the recorded size is therefore
  // refused.
  truncated.compressed = truncated.compressed.first(truncated.compressed.size() / 2);
  EXPECT_FALSE(decompress(truncated).ok());
  Asset wrong_size = *asset;
  wrong_size.size -= 1;
  EXPECT_FALSE(decompress(wrong_size).ok());
}

TEST(Capabilities, WindowMainGetsExactlyTheListedCommands) {
  std::vector<std::string> expected;
  std::istringstream lines(read(kFixtures / "allowed-commands.txt"));
  // The fixture lists one command per line and blank lines are skipped. The test also pins the
  // count at 127.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) expected.push_back(line);
  }
  ASSERT_EQ(expected.size(), 127u);
  // The single capability applies only to the main window, is local, and must allow exactly the
  // listed commands, in the listed order.
  ASSERT_EQ(context().capabilities.size(), 1u);
  const ResolvedCapability& capability = context().capabilities[0];
  EXPECT_EQ(strings(capability.windows), std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.local);
  EXPECT_EQ(strings(capability.allowed_commands), expected);
}

TEST(Capabilities, CommandChecks) {
  struct Case {
    const char* window;
    bool app_origin;
    const char* command;
    bool allowed;
  };
  // Matching is exact on the command name, so a trailing space is refused. A window other than
  // main gets nothing, and a non-app origin is refused even for commands main may call.
  const Case cases[] = {
      {"main", true, "plugin:window|start_dragging", true},
      {"main", true, "plugin:window|internal_toggle_maximize", true},
      {"main", true, "plugin:window|set_theme", true},
      {"main", true, "plugin:window|set_title", false},
      {"main", true, "plugin:window|set_size", false},
      {"main", true, "plugin:window|close", false},
      {"main", true, "plugin:process|restart", true},
      {"main", true, "plugin:process|exit", false},
      {"main", true, "plugin:os|hostname", true},
      {"main", true, "plugin:updater|download_and_install", true},
      {"main", true, "plugin:opener|open_path", false},
      {"main", true, "plugin:window|start_dragging ", false},
      {"second", true, "plugin:window|start_dragging", false},
      {"second", true, "plugin:app|version", false},
      {"main", false, "plugin:app|version", false},
      {"main", false, "plugin:updater|check", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_allowed(context(), c.window, c.app_origin, c.command), c.allowed)
        << c.window << " " << c.app_origin << " " << c.command;
  }
}

TEST(Capabilities, OpenerScope) {
  // In the main window, only mailto, tel, http and https pass. A scheme with nothing after it,
  // such as "https:", is refused.
  const std::pair<const char*, bool> cases[] = {
      {"mailto:someone@example.org", true},
      {"tel:+10000000000", true},
      {"http://example.org/", true},
      {"https://example.org/c/name", true},
      {"ftp://example.org/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:", false},
      // A scheme is the same in any case; the rest of the URL is compared as it stands.
      {"HTTPS://example.org/", true},
      {"Mailto:someone@example.org", true},
      {"hTtP://example.org/", true},
      {"TEL:+10000000000", true},
      {"JAVASCRIPT:alert(1)", false},
      {"FILE:///etc/passwd", false},
      {"HTTPS:", false},
      {"HTTPS+x://example.org/", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(url_in_scope(context(), "main", "opener", url), allowed) << url;
  }
  // A window without the capability has no opener scope at all.
  EXPECT_FALSE(url_in_scope(context(), "second", "opener", "https://example.org/"));
}

// Splits a policy header into directive -> sources.
std::map<std::string, std::vector<std::string>> parse_policy(const std::string& header) {
  // Each ';'-separated part gives its first whitespace-separated word as the directive name and
  // its remaining words, in order, as that directive's sources.
  std::map<std::string, std::vector<std::string>> policy;
  std::istringstream directives(header);
  for (std::string directive; std::getline(directives, directive, ';');) {
    std::istringstream tokens(directive);
    std::string name;
    tokens >> name;
    std::vector<std::string>& sources = policy[name];
    for (std::string token; tokens >> token;) sources.push_back(token);
  }
  return policy;
}

TEST(ContentSecurityPolicy, HtmlCarriesThePolicyWithScriptHashes) {
  // Sources are compared in order: 'self' and 'wasm-unsafe-eval' first, then the asset script
  // hashes, then the page's inline hash.
  std::vector<std::string> script = {"'self'", "'wasm-unsafe-eval'"};
  const auto hashes = strings(context().assets.script_hashes());
  script.insert(script.end(), hashes.begin(), hashes.end());
  const auto inline_hashes = strings(context().assets.inline_script_hashes("/index.html"));
  ASSERT_EQ(inline_hashes.size(), 1u);
  script.insert(script.end(), inline_hashes.begin(), inline_hashes.end());
  const std::map<std::string, std::vector<std::string>> expected = {
      {"connect-src", {"'self'", "ipc:", "https:", "wss:"}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", {"'self'", "blob:", "data:"}},
      {"media-src", {"'self'", "blob:"}},
      {"script-src", script},
      {"style-src", {"'self'", "'unsafe-inline'"}},
  };
  // Because the header is parsed into a map, the order of directives does not matter, but the
  // order of sources within one directive does.
  EXPECT_EQ(parse_policy(content_security_policy(context(), "/index.html")), expected);
}

TEST(Configuration, WindowIdentityAndSettings) {
  const AppContext& c = context();
  EXPECT_EQ(c.identity.product_name, "kelo chat");
  EXPECT_EQ(c.identity.main_binary_name, "kelo-chat");
  EXPECT_EQ(c.identity.version, "0.3.0");
  ASSERT_EQ(c.windows.size(), 1u);
  // There must be exactly one window, "main", titled with the product name, 1240 by 820 with a
  // minimum of 380 by 560. Looking up an unknown label gives nullptr.
  const WindowConfig* main = find_window(c, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, c.identity.product_name);
  EXPECT_EQ(main->size, (WindowSize{1240, 820}));
  EXPECT_EQ(main->min_size, (WindowSize{380, 560}));
  EXPECT_TRUE(main->center);
  EXPECT_TRUE(main->resizable && main->maximizable && main->minimizable && main->closable &&
              main->decorations && main->shadow && main->visible && main->focus &&
              main->drag_drop_enabled);
  EXPECT_FALSE(main->fullscreen || main->maximized || main->transparent || main->always_on_top);
  EXPECT_EQ(find_window(c, "second"), nullptr);

  EXPECT_EQ(c.packaging.installer_kind, "nsis");
  EXPECT_EQ(strings(c.plugins.deep_link_schemes), std::vector<std::string>{"kelochat"});
  EXPECT_EQ(c.plugins.updater.windows_install_mode, "passive");
  ASSERT_EQ(c.plugins.updater.endpoints.size(), 1u);
  // Development builds update from the devserver on loopback; every other build over https.
  EXPECT_TRUE(c.plugins.updater.endpoints[0].starts_with(
      KELO_UPDATER_LOOPBACK_HTTP ? "http://127.0.0.1:" : "https://"))
      << c.plugins.updater.endpoints[0];
  EXPECT_TRUE(c.plugins.updater.endpoints[0].ends_with("/download/latest.json"));
  EXPECT_EQ(c.package_info.description, "kelo chat \u2014 cross-platform messenger");
}

TEST(Configuration, UpdaterKeyIsTheBase64OfAMinisignKeyFile) {
  // The pubkey setting decodes to a text file. Its first line starts with the untrusted comment,
  // and its second line is itself Base64 of a 42-byte key.
  const auto file = kelo::base64::decode(context().plugins.updater.pubkey);
  ASSERT_TRUE(file.ok()) << file.failure();
  const std::string text(file.value().begin(), file.value().end());
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
  const std::string key_line = text.substr(text.find('\n') + 1);
  const auto key = kelo::base64::decode(key_line.substr(0, key_line.find('\n')));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key.value().size(), 42u);
}

TEST(Configuration, WindowIconIsStraightRgba) {
  const WindowIcon& icon = context().default_window_icon;
  ASSERT_GT(icon.width, 0u);
  // Four bytes per pixel, with alpha at offset 3 of each. Example: a 32 by 32 icon has its centre
  // pixel at (16 * 32 + 16) * 4 = 2112, so its alpha is at 2115.
  ASSERT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
  // The corner lies outside the rounded square and the centre inside it.
  EXPECT_EQ(icon.rgba[3], 0);
  const std::size_t centre = (std::size_t{icon.height} / 2 * icon.width + icon.width / 2) * 4;
  EXPECT_EQ(icon.rgba[centre + 3], 255);
}

TEST(PermissionSets, PublishedSetsComeAlong) {
  const auto& manifests = context().permission_sets;
  const auto opener = std::find_if(manifests.begin(), manifests.end(),
                                   [](const PluginManifest& m) { return m.plugin == "opener"; });
  ASSERT_NE(opener, manifests.end());
  const auto default_set =
      std::find_if(opener->sets.begin(), opener->sets.end(),
                   [](const PermissionSet& s) { return s.identifier == "default"; });
  ASSERT_NE(default_set, opener->sets.end());
  // Every command has its allow and deny permission besides the extras.
  EXPECT_GE(opener->permissions.size(), 2 * opener->commands.size());
  const auto process = std::find_if(manifests.begin(), manifests.end(),
                                    [](const PluginManifest& m) { return m.plugin == "process"; });
  ASSERT_NE(process, manifests.end());
  // process publishes exit, even though CommandChecks shows that main is refused
  // plugin:process|exit.
  EXPECT_NE(std::find(process->commands.begin(), process->commands.end(), "exit"),
            process->commands.end());
}

}  // namespace
