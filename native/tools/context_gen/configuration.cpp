/*
 * Turns the generator's configuration folder into a checked Configuration in two stages:
 * read_configuration loads app.json, web-scripts.json, the capability and permission files and the
 * web package's version into a ConfigInput, and check_configuration validates and converts that
 * input. Validation runs through ObjectReader, whose fail throws Invalid with a dotted place such
 * as "app.json.app.windows[0].label". Both public entry points catch Invalid and return it as a
 * Failure, so the first broken rule ends the check. Non-empty Settings values replace the
 * identifier, updater endpoint and public key taken from app.json.
 */
#include "context_gen/configuration.hpp"

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "base64.hpp"
#include "context_gen/invalid.hpp"
#include "context_gen/json_file.hpp"

namespace kelo::context_gen {
namespace {

// The largest window edge we accept, in logical pixels.
constexpr std::uint32_t kMaxWindowEdge = 16384;
// Every updater endpoint's path must equal this exactly; read_plugins compares everything after
// the host, so a query string after it also fails.
constexpr std::string_view kUpdaterPath = "/download/latest.json";

// CSP directive names accepted in app.json; any other key in the csp object is refused.
const std::set<std::string, std::less<>> kDirectives = {
    "base-uri",    "child-src",       "connect-src",    "default-src",     "font-src",
    "form-action", "frame-ancestors", "frame-src",      "img-src",         "manifest-src",
    "media-src",   "object-src",      "script-src",     "script-src-attr", "script-src-elem",
    "style-src",   "style-src-attr",  "style-src-elem", "worker-src"};

// Splits on runs of whitespace, so "'self'  https:" gives two sources and a blank string gives
// none, which read_csp then refuses.
std::vector<std::string> split_sources(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> sources;
  for (std::string source; in >> source;) sources.push_back(source);
  return sources;
}

// Each directive may be a space-separated string or a list of strings; the result is sorted by
// directive name so the emitted policy does not depend on key order in app.json.
std::vector<CspEntry> read_csp(const ObjectReader& csp) {
  std::vector<CspEntry> entries;
  for (const auto& item : csp.value().items()) {
    if (!kDirectives.contains(item.key())) csp.fail(item.key(), "is not a known directive");
    std::vector<std::string> sources;
    if (item.value().is_string()) {
      sources = split_sources(item.value().get<std::string>());
    } else {
      sources = csp.strings_or_empty(item.key());
    }
    if (sources.empty()) csp.fail(item.key(), "must name at least one source");
    for (const std::string& source : sources) {
      // A prefix test: any source beginning "'sha" or "'nonce-" is refused, whatever follows.
      if (source.starts_with("'sha") || source.starts_with("'nonce-")) {
        csp.fail(item.key(), "must not name hash or nonce sources: the build adds the hashes");
      }
    }
    entries.push_back({item.key(), std::move(sources)});
  }
  const auto script = std::find_if(entries.begin(), entries.end(), [](const CspEntry& entry) {
    return entry.name == "script-src";
  });
  // fail always throws, so the loop below never dereferences the end iterator.
  if (script == entries.end()) csp.fail("script-src", "is missing");
  for (const std::string& source : script->sources) {
    // Only these three exact strings are refused in script-src.
    if (source == "'unsafe-inline'" || source == "'unsafe-eval'" || source == "*") {
      csp.fail("script-src", "must not allow " + source);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const CspEntry& a, const CspEntry& b) { return a.name < b.name; });
  return entries;
}

// Reads one entry of app.windows: label, url, title and all four sizes are required, and each flag
// takes its own default when absent.
Window read_window(const nlohmann::json& value, const std::string& where) {
  const ObjectReader reader(value, where);
  reader.only(
      {"label",       "url",         "title",      "width",       "height",          "minWidth",
       "minHeight",   "center",      "resizable",  "maximizable", "minimizable",     "closable",
       "decorations", "shadow",      "visible",    "focus",       "dragDropEnabled", "fullscreen",
       "maximized",   "transparent", "alwaysOnTop"});
  Window window;
  window.label = reader.string("label");
  if (!std::regex_match(window.label, std::regex("[A-Za-z0-9_-]+"))) {
    reader.fail("label", "may hold only letters, digits, \"-\" and \"_\"");
  }
  window.url = reader.string("url");
  // Refusing any ':' excludes schemes and drive letters, and a leading '/' would be absolute;
  // "index.html" and "pages/settings.html" pass.
  if (window.url.find(':') != std::string::npos || window.url.starts_with('/')) {
    reader.fail("url", "must name a file of the page, relative to its root");
  }
  window.title = reader.string("title");
  // Each edge must lie in 1..16384 inclusive; u32 also refuses negative and fractional numbers.
  window.width = reader.u32("width", 1, kMaxWindowEdge);
  window.height = reader.u32("height", 1, kMaxWindowEdge);
  window.min_width = reader.u32("minWidth", 1, kMaxWindowEdge);
  window.min_height = reader.u32("minHeight", 1, kMaxWindowEdge);
  // For example width 640 with minWidth 800 fails; the error is placed on minWidth even when only
  // the height pair is wrong.
  if (window.min_width > window.width || window.min_height > window.height) {
    reader.fail("minWidth", "and minHeight must not exceed width and height");
  }
  window.center = reader.boolean_or("center", false);
  window.resizable = reader.boolean_or("resizable", true);
  window.maximizable = reader.boolean_or("maximizable", true);
  window.minimizable = reader.boolean_or("minimizable", true);
  window.closable = reader.boolean_or("closable", true);
  window.decorations = reader.boolean_or("decorations", true);
  window.shadow = reader.boolean_or("shadow", true);
  window.visible = reader.boolean_or("visible", true);
  window.focus = reader.boolean_or("focus", true);
  window.drag_drop_enabled = reader.boolean_or("dragDropEnabled", true);
  window.fullscreen = reader.boolean_or("fullscreen", false);
  window.maximized = reader.boolean_or("maximized", false);
  window.transparent = reader.boolean_or("transparent", false);
  window.always_on_top = reader.boolean_or("alwaysOnTop", false);
  return window;
}

// An icon path inside the configuration folder: relative, without "..".
void check_icon_path(const ObjectReader& reader, std::string_view key, const std::string& path,
                     const std::filesystem::path& directory) {
  // ".." is compared per path component, so "../a.png" and "icons/../../a.png" are refused while a
  // file named "a..png" passes.
  const std::filesystem::path relative(path);
  if (relative.is_absolute() ||
      std::find(relative.begin(), relative.end(), "..") != relative.end()) {
    reader.fail(key, "must stay inside the configuration folder: " + path);
  }
  // Existence is tested under the configuration folder, not the working directory; a folder or a
  // missing name fails.
  if (!std::filesystem::is_regular_file(directory / relative)) {
    reader.fail(key, "names a missing file: " + path);
  }
}

// Reads plugins.deep-link.desktop.schemes and plugins.updater; each nested object refuses keys
// other than those listed.
void read_plugins(const ObjectReader& plugins, const Settings& settings, Configuration& config) {
  plugins.only({"deep-link", "updater"});
  const ObjectReader deep_link = plugins.object("deep-link");
  deep_link.only({"desktop"});
  const ObjectReader desktop = deep_link.object("desktop");
  desktop.only({"schemes"});
  config.deep_link_schemes = desktop.strings("schemes");
  for (const std::string& scheme : config.deep_link_schemes) {
    // A scheme starts with a lower-case letter followed by lower-case letters, digits, '+', '.' or
    // '-'; "myapp" passes, "MyApp" and "2app" fail.
    if (!std::regex_match(scheme, std::regex("[a-z][a-z0-9+.-]*"))) {
      desktop.fail("schemes", "names \"" + scheme + "\", which is not a URL scheme");
    }
  }

  const ObjectReader updater = plugins.object("updater");
  updater.only({"endpoints", "pubkey", "windows"});
  // A non-empty settings endpoint replaces the whole list with that single entry, and app.json's
  // endpoints are then not read at all.
  config.updater_endpoints = settings.updater_endpoint.empty()
                                 ? updater.strings("endpoints")
                                 : std::vector<std::string>{settings.updater_endpoint};
  for (const std::string& endpoint : config.updater_endpoints) {
    // Loopback http is considered only when settings allow it; otherwise an http endpoint goes to
    // https_url_problem and fails as not https.
    const bool loopback = settings.allow_loopback_updater && endpoint.starts_with("http://");
    if (const std::string problem =
            loopback ? loopback_http_url_problem(endpoint) : https_url_problem(endpoint);
        !problem.empty()) {
      updater.fail("endpoints", "names \"" + endpoint + "\": " + problem);
    }
    const std::string path = endpoint.substr(endpoint.find('/', loopback ? 7 : 8));
    if (path != kUpdaterPath) {
      updater.fail("endpoints",
                   "names \"" + endpoint + "\": the path must be " + std::string(kUpdaterPath));
    }
  }
  // Same override rule as the endpoint: a non-empty settings key wins, and is checked just the
  // same.
  config.updater_pubkey =
      settings.updater_pubkey.empty() ? updater.string("pubkey") : settings.updater_pubkey;
  if (const std::string problem = minisign_pubkey_problem(config.updater_pubkey);
      !problem.empty()) {
    updater.fail("pubkey", "is not a minisign public key: " + problem);
  }
  const ObjectReader windows = updater.object("windows");
  windows.only({"installMode"});
  config.windows_install_mode = windows.string("installMode");
  if (config.windows_install_mode != "passive" && config.windows_install_mode != "basicUi" &&
      config.windows_install_mode != "quiet") {
    windows.fail("installMode", "must be \"passive\", \"basicUi\" or \"quiet\"");
  }
}

// Reads app.json field by field; order matters because bundle icons are checked before windowIcon
// is matched against them and decoded.
void read_app(const ConfigInput& input, const Settings& settings, Configuration& config) {
  const ObjectReader root(input.app, "app.json");
  root.only({"productName", "mainBinaryName", "version", "identifier", "app", "bundle", "build",
             "plugins", "package"});
  config.product_name = root.string("productName");
  config.main_binary_name = root.string("mainBinaryName");
  if (!std::regex_match(config.main_binary_name, std::regex("[a-z0-9][a-z0-9_-]*"))) {
    root.fail("mainBinaryName", "may hold only lower-case letters, digits, \"-\" and \"_\"");
  }
  // The version must be semantic and equal the web package's version, and also the project version
  // when settings give one.
  config.version = root.string("version");
  if (!is_semantic_version(config.version)) root.fail("version", "is not a semantic version");
  if (config.version != input.web_version) {
    root.fail("version",
              "is " + config.version + " but the web package's version is " + input.web_version);
  }
  if (!settings.project_version.empty() && config.version != settings.project_version) {
    root.fail("version", "is " + config.version + " but the native project's version is " +
                             settings.project_version);
  }
  config.identifier = settings.identifier.empty() ? root.string("identifier") : settings.identifier;
  if (!is_reversed_domain(config.identifier)) {
    root.fail("identifier", "\"" + config.identifier + "\" is not in reversed-domain form");
  }

  const ObjectReader app = root.object("app");
  app.only({"windows", "security", "windowIcon"});
  std::set<std::string> labels;
  // The index in each window's place is the count read so far, giving places like
  // "app.json.app.windows[0]".
  for (const nlohmann::json& value : app.array("windows")) {
    Window window = read_window(
        value, app.place("windows") + "[" + std::to_string(config.windows.size()) + "]");
    // set::insert reports false for a repeated label, so two windows labelled "main" fail.
    if (!labels.insert(window.label).second) app.fail("windows", "has two windows " + window.label);
    config.windows.push_back(std::move(window));
  }
  if (config.windows.empty()) app.fail("windows", "must define at least one window");
  const ObjectReader security = app.object("security");
  security.only({"csp"});
  config.csp = read_csp(security.object("csp"));

  const ObjectReader bundle = root.object("bundle");
  bundle.only({"targets", "icon"});
  // "targets" names exactly one installer kind, not a list.
  config.installer_kind = bundle.string("targets");
  if (config.installer_kind != "nsis" && config.installer_kind != "msi" &&
      config.installer_kind != "deb" && config.installer_kind != "rpm" &&
      config.installer_kind != "appimage") {
    bundle.fail("targets", "must be one installer kind: nsis, msi, deb, rpm or appimage");
  }
  config.icons = bundle.strings("icon");
  for (const std::string& icon : config.icons) {
    check_icon_path(bundle, "icon", icon, input.directory);
  }
  const std::string window_icon = app.string("windowIcon");
  // windowIcon must appear verbatim in bundle.icon, so it has already passed the path and
  // existence checks before it is decoded.
  if (std::find(config.icons.begin(), config.icons.end(), window_icon) == config.icons.end()) {
    app.fail("windowIcon", "must be one of bundle.icon");
  }
  config.window_icon = decode_icon(input.directory / window_icon);

  const ObjectReader build = root.object("build");
  build.only({"frontendDist", "devUrl"});
  config.frontend_dist = build.string("frontendDist");
  config.dev_url = build.string("devUrl");

  // Settings are passed on so the updater endpoint and key overrides apply.
  read_plugins(root.object("plugins"), settings, config);

  const ObjectReader package = root.object("package");
  package.only({"description", "authors"});
  config.description = package.string("description");
  config.authors = package.strings("authors");
}

// Labels in window order, used to resolve capabilities against the defined windows.
std::vector<std::string> window_labels(const Configuration& config) {
  std::vector<std::string> labels;
  for (const Window& window : config.windows) labels.push_back(window.label);
  return labels;
}

}  // namespace

// Two or more dot-separated labels, each starting with a lower-case letter, ending with a letter
// or digit and at most 63 characters (1 + 61 + 1), 255 characters in all: "com.example.app"
// passes, "app" and "Com.example" fail.
bool is_reversed_domain(const std::string& identifier) {
  static const std::regex pattern(
      "[a-z]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z]([a-z0-9-]{0,61}[a-z0-9])?)+");
  return identifier.size() <= 255 && std::regex_match(identifier, pattern);
}

// No leading zeros in the three core numbers, then an optional dot-separated pre-release after '-'
// and build metadata after '+'; "1.0.0-rc.1+b" passes, "01.0.0" and "1.0" fail.
bool is_semantic_version(const std::string& version) {
  static const std::regex pattern(
      "(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)"
      "(-[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?");
  return std::regex_match(version, pattern);
}

// Checks scheme, characters, authority shape and path in that order and returns the first problem
// found.
std::string https_url_problem(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return "must be an https address";
  // Bytes up to 0x20 cover space and control characters; 0x7f and above cover DEL and every
  // non-ASCII byte.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f;
      })) {
    return "must not hold blanks, control or non-ASCII characters";
  }
  // The authority ends at the first '/', '?' or '#'; with none, substr takes the rest of the
  // string and the path test below fails.
  const std::size_t end = url.find_first_of("/?#", scheme.size());
  const std::string authority = url.substr(scheme.size(), end - scheme.size());
  // A host of letters, digits, dots and hyphens, or a bracketed IPv6 address, each with an
  // optional port of up to five digits; '@' is not allowed, so "user@host" fails.
  static const std::regex host_port(
      "[A-Za-z0-9.-]+(:[0-9]{1,5})?|\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?");
  if (!std::regex_match(authority, host_port)) return "must name a host (and no user name)";
  if (end == std::string::npos || url[end] != '/') return "must have a path";
  return {};
}

std::string loopback_http_url_problem(const std::string& url) {
  static const std::regex loopback("http://(127\\.0\\.0\\.1|\\[::1\\])(:[0-9]{1,5})?/[!-~]*");
  if (!std::regex_match(url, loopback)) {
    return "an http address must be on the loopback address (127.0.0.1 or [::1]) and have a path";
  }
  return {};
}

// The text is Base64 of a whole minisign key file, whose second line is itself Base64 of the raw
// key.
std::string minisign_pubkey_problem(const std::string& text) {
  const Result<Bytes> file = base64::decode(text);
  if (!file) return "not standard Base64 (" + file.failure() + ")";
  const std::string content(file.value().begin(), file.value().end());
  const std::size_t newline = content.find('\n');
  if (newline == std::string::npos || !content.starts_with("untrusted comment: ")) {
    return "the file must start with an \"untrusted comment: \" line";
  }
  std::string key_line = content.substr(newline + 1);
  // Only one trailing newline is removed before decoding.
  if (key_line.ends_with('\n')) key_line.pop_back();
  const Result<Bytes> key = base64::decode(key_line);
  // Two signature-algorithm bytes "Ed", an 8-byte key id and the 32-byte Ed25519 key.
  if (!key || key.value().size() != 42 || key.value()[0] != 'E' || key.value()[1] != 'd') {
    return "the second line must be an Ed25519 minisign key";
  }
  return {};
}

// Missing capabilities or permissions folders give empty lists; app.json, web-scripts.json and the
// web package must exist and parse.
Result<ConfigInput> read_configuration(const std::filesystem::path& directory,
                                       const std::filesystem::path& web_package) {
  try {
    ConfigInput input;
    input.directory = directory;
    input.app = load_json(directory / "app.json");
    input.web_scripts = load_json(directory / "web-scripts.json");
    for (const char* folder : {"capabilities", "permissions"}) {
      std::vector<std::filesystem::path> files;
      if (std::filesystem::is_directory(directory / folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(directory / folder)) {
          if (entry.path().extension() == ".json") files.push_back(entry.path());
        }
      }
      // Sorting by path makes the order of capabilities and manifests independent of directory
      // iteration order.
      std::sort(files.begin(), files.end());
      auto& target =
          std::string_view(folder) == "capabilities" ? input.capabilities : input.manifests;
      for (const auto& file : files) target.emplace_back(file.filename().string(), load_json(file));
    }
    // Only "version" is read; ObjectReader refuses a package file whose top level is not an
    // object.
    const nlohmann::json package = load_json(web_package);
    const ObjectReader reader(package, web_package.filename().string());
    input.web_version = reader.string("version");
    return input;
  } catch (const Invalid& invalid) {
    return Failure{invalid.what()};
  }
}

// Order matters: read_app fills the windows before capabilities are resolved against their labels,
// and manifests are parsed and cross-checked before capabilities refer to them.
Result<Configuration> check_configuration(const ConfigInput& input, const Settings& settings) {
  try {
    Configuration config;
    read_app(input, settings, config);
    for (const auto& [name, document] : input.manifests) {
      config.manifests.push_back(parse_manifest(document, name));
    }
    check_manifests(config.manifests);
    if (input.capabilities.empty()) throw Invalid("capabilities: no capability is defined");
    for (const auto& [name, document] : input.capabilities) {
      config.capabilities.push_back(
          resolve_capability(document, name, config.manifests, window_labels(config)));
    }
    const ObjectReader scripts(input.web_scripts, "web-scripts.json");
    scripts.only({"scripts"});
    config.expected_scripts = scripts.strings("scripts");
    // Sorted, so the result does not depend on the order in web-scripts.json.
    std::sort(config.expected_scripts.begin(), config.expected_scripts.end());
    return config;
  } catch (const Invalid& invalid) {
    return Failure{invalid.what()};
  }
}

}  // namespace kelo::context_gen
