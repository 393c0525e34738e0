#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "context/assets.hpp"

// The application context: the whole configuration of the program, generated from native/config
// at build time into constant tables. Every view points into static storage, so a context can be
// copied freely and lives as long as the process.
namespace kelo::context {

struct Identity {
  std::string_view product_name;      // the window title
  std::string_view main_binary_name;  // the executable's name
  std::string_view version;
  std::string_view identifier;  // reversed-domain form; never changes between releases
};

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // an asset of the page, relative to its root
  std::string_view title;
  WindowSize size;
  WindowSize min_size;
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

// One directive of the content security policy with its sources, one token each.
struct CspDirective {
  std::string_view name;
  Texts sources;
};

struct Packaging {
  std::string_view installer_kind;  // read at run time: the bundle type and the updater's pick
  Texts icons;
  std::string_view frontend_dist;
  std::string_view dev_url;  // the development server; not used by the built program
};

struct UpdaterSettings {
  Texts endpoints;
  std::string_view pubkey;  // standard Base64 of a whole minisign public-key file
  std::string_view windows_install_mode;
};

struct PluginSettings {
  Texts deep_link_schemes;
  UpdaterSettings updater;
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view description;
  Texts authors;
};

// URL patterns in which "*" stands for any run of characters.
struct UrlScope {
  Texts allow;
  Texts deny;
};

// One permission a plugin publishes: the commands it allows or denies and, for some, a scope.
struct Permission {
  std::string_view identifier;  // without the plugin prefix, e.g. "allow-open-url"
  std::string_view description;
  Texts allow_commands;
  Texts deny_commands;
  UrlScope scope;
};

// A named group of permissions; each entry is local to the plugin or a full "plugin:name".
struct PermissionSet {
  std::string_view identifier;
  std::string_view description;
  Texts permissions;
};

// Everything one plugin (or the shell's core) publishes, as written in its manifest.
struct PluginManifest {
  std::string_view plugin;  // e.g. "core:window", "opener"
  Texts commands;
  std::span<const Permission> permissions;
  std::span<const PermissionSet> sets;
};

struct PluginScope {
  std::string_view plugin;  // the command prefix, e.g. "opener"
  UrlScope urls;
};

// A capability with its permissions resolved to the exact commands the shell lets through.
struct ResolvedCapability {
  std::string_view identifier;
  Texts windows;
  bool local = true;       // granted to the application's own origin; never to a remote one
  Texts permissions;       // as written in the capability
  Texts allowed_commands;  // "plugin:<plugin>|<command>", sorted in byte order
  std::span<const PluginScope> scopes;
};

// Straight (not premultiplied) RGBA, row by row.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  Identity identity;
  std::span<const WindowConfig> windows;
  std::span<const CspDirective> csp;  // sorted by name; the order carries no meaning
  Packaging packaging;
  PluginSettings plugins;
  PackageInfo package_info;
  std::span<const PluginManifest> permission_sets;
  std::span<const ResolvedCapability> capabilities;
  WindowIcon default_window_icon;
  AssetTable assets;
};

// Builds the complete context around the embedded asset table (embedded_assets()). Called
// exactly once per process; a second call ends the process.
AppContext build_context(AssetTable assets);

// The window of this label, or null.
const WindowConfig* find_window(const AppContext& context, std::string_view label);

// The Content-Security-Policy header of an HTML document of the page: the configured directives
// with the page's script hashes and the document's inline-script hashes added to script-src.
std::string content_security_policy(const AppContext& context, std::string_view document);

// Whether a plugin command ("plugin:window|start_dragging") called from the page of `window`
// passes the capabilities. Only the application's own origin is ever granted anything.
bool command_allowed(const AppContext& context, std::string_view window, bool from_app_origin,
                     std::string_view command);

// Whether a URL passes a plugin's URL scope for `window` (`plugin` as in commands: "opener").
// Nothing passes when no granted permission gives the plugin a scope; a deny pattern wins.
bool url_in_scope(const AppContext& context, std::string_view window, std::string_view plugin,
                  std::string_view url);

namespace detail {
// Called by build_context; ends the process on a second call.
void claim_single_build();
}  // namespace detail

}  // namespace kelo::context
