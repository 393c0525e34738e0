#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context_gen/icon.hpp"
#include "context_gen/permissions.hpp"
#include "result.hpp"

namespace kelo::context_gen {

// The configuration files as read, before any check.
struct ConfigInput {
  std::filesystem::path directory;  // icons are found relative to it
  nlohmann::json app;
  std::vector<std::pair<std::string, nlohmann::json>> capabilities;  // file name, document
  std::vector<std::pair<std::string, nlohmann::json>> manifests;
  nlohmann::json web_scripts;
  std::string web_version;  // "version" of the web package's package.json
};

// Build settings that replace the configuration's own values when not empty.
struct Settings {
  std::string identifier;
  std::string updater_endpoint;
  std::string updater_pubkey;
  std::string project_version;  // when set, the version must equal it as well
  // Development builds: an updater endpoint may also be http on the loopback address
  // (http://127.0.0.1:<port>/download/latest.json), so a development run updates from the
  // devserver and sends nothing off the machine.
  bool allow_loopback_updater = false;
};

struct Window {
  std::string label;
  std::string url;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
};

struct CspEntry {
  std::string name;
  std::vector<std::string> sources;
};

struct Configuration {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<Window> windows;
  std::vector<CspEntry> csp;  // sorted by name
  std::string installer_kind;
  std::vector<std::string> icons;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
  std::string windows_install_mode;
  std::string description;
  std::vector<std::string> authors;
  std::vector<Manifest> manifests;
  std::vector<Capability> capabilities;
  std::vector<std::string> expected_scripts;  // script names without their content hash
  Icon window_icon;
};

// Reads app.json, capabilities/*.json, permissions/*.json and web-scripts.json from
// `directory`, and the version from the web package's package.json.
Result<ConfigInput> read_configuration(const std::filesystem::path& directory,
                                       const std::filesystem::path& web_package);

// Checks everything and resolves the capabilities.
Result<Configuration> check_configuration(const ConfigInput& input, const Settings& settings);

// The individual rules, for the settings' own checks.
bool is_reversed_domain(const std::string& identifier);
bool is_semantic_version(const std::string& version);
// Empty when the text is a https URL with a host; otherwise what is wrong.
std::string https_url_problem(const std::string& url);
// Empty when the text is an http URL on 127.0.0.1 or [::1] (a port allowed); otherwise what is
// wrong.
std::string loopback_http_url_problem(const std::string& url);
// Empty when the text is the Base64 of a minisign public-key file; otherwise what is wrong.
std::string minisign_pubkey_problem(const std::string& text);

}  // namespace kelo::context_gen
