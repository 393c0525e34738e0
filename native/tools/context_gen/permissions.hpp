#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The permission sets the shell and its plugins publish, and the resolution of a capability to
// the exact commands it lets through.
namespace kelo::context_gen {

struct PermissionEntry {
  std::string identifier;  // local to the plugin: "allow-open-url"
  std::string description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::vector<std::string> scope_allow;  // URL patterns
  std::vector<std::string> scope_deny;
};

struct SetEntry {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // local names or full "plugin:name"
};

struct Manifest {
  std::string plugin;  // "core:window", "opener"; "core" for the shell's umbrella sets
  std::vector<std::string> commands;
  std::vector<PermissionEntry> permissions;  // allow-/deny- of every command, then the extras
  std::vector<SetEntry> sets;
};

// Reads one manifest: {"plugin", "commands", "permissions"?, "sets"?}. Every command gets an
// "allow-" and a "deny-" permission (its name with "_" written "-").
Manifest parse_manifest(const nlohmann::json& document, const std::string& where);

// Fails on a plugin published twice, a permission set naming a permission nobody publishes, a
// permission naming a command its plugin does not have, or sets that include each other.
void check_manifests(const std::vector<Manifest>& manifests);

struct ResolvedScope {
  std::string plugin;  // the command prefix: "opener"
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
  std::vector<std::string> allowed_commands;  // "plugin:<plugin>|<command>", byte order
  std::vector<ResolvedScope> scopes;
};

// The name under which the page calls a command: "plugin:window|start_dragging".
std::string command_name(const std::string& plugin, const std::string& command);

// Reads and resolves one capability. It may name only windows of `window_labels` and only
// permissions the manifests publish; it is always for the application's own origin.
Capability resolve_capability(const nlohmann::json& document, const std::string& where,
                              const std::vector<Manifest>& manifests,
                              const std::vector<std::string>& window_labels);

}  // namespace kelo::context_gen
