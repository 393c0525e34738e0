/*
 * Parses plugin manifests into permissions and sets, checks the manifests against each other, and
 * resolves a capability's permission names to the page-callable commands and URL scopes it grants.
 * parse_manifest reads one manifest alone and adds an allow- and a deny- permission for each
 * command before the extras. check_manifests and resolve_capability build a Registry of full names
 * over all manifests and use expand to walk sets recursively into Grants. In a capability, a deny
 * of a plugin's command removes that command even when another permission allows it, whatever
 * their order. Registry holds pointers into the manifests vector, so that vector must stay
 * unchanged while a Registry exists.
 */
#include "context_gen/permissions.hpp"

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "context_gen/invalid.hpp"
#include "context_gen/json_file.hpp"

namespace kelo::context_gen {
namespace {

// regex_match must match the whole text, so "core:window", "opener" and "core" pass, while "Core"
// or "core:" fail.
const std::regex kPluginName("(core:)?[a-z][a-z0-9-]*|core");
// Command names use "_", so kebab turns them into names kPermissionName accepts: "open_url"
// becomes the permission "allow-open-url".
const std::regex kCommandName("[a-z][a-z0-9_]*");
const std::regex kPermissionName("[a-z][a-z0-9-]*");

std::string kebab(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// An absent key gives an empty list. Each element must be an object with the single key "url", and
// failures name the place with a "[]" suffix, such as "...scope.allow[]".
std::vector<std::string> read_urls(const ObjectReader& scope, std::string_view key) {
  std::vector<std::string> urls;
  if (!scope.has(key)) return urls;
  for (const nlohmann::json& item : scope.array(key)) {
    const ObjectReader entry(item, scope.place(key) + "[]");
    entry.only({"url"});
    urls.push_back(entry.string("url"));
  }
  return urls;
}

// Full identifier of a permission or set: "core:window:allow-close", "opener:default".
std::string full_name(const std::string& plugin, const std::string& name) {
  return plugin + ":" + name;
}

// A command prefix without the shell's "core:" namespace: "core:window" -> "window".
std::string command_prefix(const std::string& plugin) {
  // The 5 is the length of "core:". The bare umbrella plugin "core" does not start with "core:"
  // and stays "core".
  return plugin.starts_with("core:") ? plugin.substr(5) : plugin;
}

// Keys are full names ("opener:default"). A name seen a second time replaces the earlier pointer
// pair. Within one manifest that cannot happen, because parse_manifest gives permissions and sets
// one shared pool of identifiers.
struct Registry {
  std::map<std::string, std::pair<const Manifest*, const PermissionEntry*>> permissions;
  std::map<std::string, std::pair<const Manifest*, const SetEntry*>> sets;

  explicit Registry(const std::vector<Manifest>& manifests) {
    for (const Manifest& manifest : manifests) {
      for (const PermissionEntry& entry : manifest.permissions) {
        permissions[full_name(manifest.plugin, entry.identifier)] = {&manifest, &entry};
      }
      for (const SetEntry& entry : manifest.sets) {
        sets[full_name(manifest.plugin, entry.identifier)] = {&manifest, &entry};
      }
    }
  }

  bool knows(const std::string& name) const {
    return permissions.contains(name) || sets.contains(name);
  }
};

// A member without ':' is local to the set's own manifest: in plugin "opener", "default" becomes
// "opener:default". A member with ':' is used as a full name, such as "core:window:allow-close".
std::string member_name(const Manifest& manifest, const std::string& member) {
  return member.find(':') == std::string::npos ? full_name(manifest.plugin, member) : member;
}

// The sets drop duplicates, so a command reached through two sets counts once. Keys use the
// manifest's plugin, so one ResolvedScope gathers every scope of a plugin.
struct Grants {
  std::set<std::pair<std::string, std::string>> allow;  // (plugin, command)
  std::set<std::pair<std::string, std::string>> deny;
  std::map<std::string, ResolvedScope> scopes;
};

// `path` holds the sets being expanded, outermost first, so finding `name` on it means a cycle.
// For a includes b and b includes a, path is [a, b] when a comes again. Permissions are never
// pushed, so reaching one permission through two sets is not a cycle.
void expand(const Registry& registry, const std::string& name, std::vector<std::string>& path,
            Grants& grants) {
  if (std::find(path.begin(), path.end(), name) != path.end()) {
    throw Invalid("permission set " + path.front() + " includes itself through " + name);
  }
  if (const auto permission = registry.permissions.find(name);
      permission != registry.permissions.end()) {
    const auto& [manifest, entry] = permission->second;
    for (const std::string& command : entry->allow_commands) {
      grants.allow.emplace(manifest->plugin, command);
    }
    for (const std::string& command : entry->deny_commands) {
      grants.deny.emplace(manifest->plugin, command);
    }
    // Patterns from every permission of a plugin are appended to that plugin's one scope.
    // Duplicates are kept.
    if (!entry->scope_allow.empty() || !entry->scope_deny.empty()) {
      ResolvedScope& scope = grants.scopes[manifest->plugin];
      scope.plugin = command_prefix(manifest->plugin);
      scope.allow.insert(scope.allow.end(), entry->scope_allow.begin(), entry->scope_allow.end());
      scope.deny.insert(scope.deny.end(), entry->scope_deny.begin(), entry->scope_deny.end());
    }
    return;
  }
  const auto set = registry.sets.find(name);
  // A name that is neither a permission nor a set throws without a file place. Only top-level
  // names of a capability are checked with a place beforehand.
  if (set == registry.sets.end()) throw Invalid("unknown permission " + name);
  path.push_back(name);
  for (const std::string& member : set->second.second->permissions) {
    expand(registry, member_name(*set->second.first, member), path, grants);
  }
  // Popping lets a later sibling include the same set again without that counting as a cycle.
  path.pop_back();
}

}  // namespace

std::string command_name(const std::string& plugin, const std::string& command) {
  return "plugin:" + command_prefix(plugin) + "|" + command;
}

// The order matters. Generated allow-/deny- names enter `identifiers` before the extras, and sets
// check against the same pool, so no extra or set may reuse any earlier name. Set members are
// checked later, in check_manifests.
Manifest parse_manifest(const nlohmann::json& document, const std::string& where) {
  const ObjectReader root(document, where);
  root.only({"plugin", "commands", "permissions", "sets"});
  Manifest manifest;
  manifest.plugin = root.string("plugin");
  if (!std::regex_match(manifest.plugin, kPluginName)) root.fail("plugin", "is not a plugin name");
  manifest.commands = root.strings_or_empty("commands");
  std::set<std::string> names;
  for (const std::string& command : manifest.commands) {
    if (!std::regex_match(command, kCommandName)) {
      root.fail("commands", "names \"" + command + "\", which is not a command name");
    }
    // A repeated command would generate the same allow-/deny- names twice, so it fails here.
    if (!names.insert(command).second) root.fail("commands", "lists " + command + " twice");
  }
  for (const std::string& command : manifest.commands) {
    manifest.permissions.push_back(
        {"allow-" + kebab(command), "Enables the " + command + " command.", {command}, {}, {}, {}});
    manifest.permissions.push_back(
        {"deny-" + kebab(command), "Denies the " + command + " command.", {}, {command}, {}, {}});
  }
  std::set<std::string> identifiers;
  for (const PermissionEntry& entry : manifest.permissions) identifiers.insert(entry.identifier);
  if (root.has("permissions")) {
    const ObjectReader extras = root.object("permissions");
    for (const auto& item : extras.value().items()) {
      const ObjectReader body(item.value(), extras.place(item.key()));
      body.only({"description", "commands", "scope"});
      PermissionEntry entry;
      entry.identifier = item.key();
      entry.description = body.string("description");
      if (body.has("commands")) {
        const ObjectReader commands = body.object("commands");
        commands.only({"allow", "deny"});
        entry.allow_commands = commands.strings_or_empty("allow");
        entry.deny_commands = commands.strings_or_empty("deny");
      }
      if (body.has("scope")) {
        const ObjectReader scope = body.object("scope");
        scope.only({"allow", "deny"});
        entry.scope_allow = read_urls(scope, "allow");
        entry.scope_deny = read_urls(scope, "deny");
      }
      // An extra may only name commands declared in this manifest's "commands" list.
      for (const auto* list : {&entry.allow_commands, &entry.deny_commands}) {
        for (const std::string& command : *list) {
          if (!names.contains(command)) body.fail("commands", "names unknown command " + command);
        }
      }
      // The name is checked after its body, so a fault in the body is reported first.
      if (!std::regex_match(entry.identifier, kPermissionName) ||
          !identifiers.insert(entry.identifier).second) {
        extras.fail(item.key(), "is not a new permission name");
      }
      manifest.permissions.push_back(std::move(entry));
    }
  }
  if (root.has("sets")) {
    const ObjectReader sets = root.object("sets");
    for (const auto& item : sets.value().items()) {
      const ObjectReader body(item.value(), sets.place(item.key()));
      body.only({"description", "permissions"});
      if (!std::regex_match(item.key(), kPermissionName) ||
          !identifiers.insert(item.key()).second) {
        sets.fail(item.key(), "is not a new permission name");
      }
      // Members are stored as written. Local names are only turned into full names when a Registry
      // looks them up.
      manifest.sets.push_back(
          {item.key(), body.string("description"), body.strings("permissions")});
    }
  }
  return manifest;
}

// Duplicate plugins fail before the Registry is built; otherwise one plugin's entries would
// silently replace the other's. After that, each set's members must exist, and a trial expansion
// finds cycles.
void check_manifests(const std::vector<Manifest>& manifests) {
  std::set<std::string> plugins;
  for (const Manifest& manifest : manifests) {
    if (!plugins.insert(manifest.plugin).second) {
      throw Invalid("plugin " + manifest.plugin + " is published twice");
    }
  }
  const Registry registry(manifests);
  for (const Manifest& manifest : manifests) {
    for (const SetEntry& set : manifest.sets) {
      for (const std::string& member : set.permissions) {
        if (!registry.knows(member_name(manifest, member))) {
          throw Invalid("permission set " + full_name(manifest.plugin, set.identifier) +
                        " names unknown permission " + member_name(manifest, member));
        }
      }
      // Expanding every set once finds sets that include each other.
      Grants ignored;
      std::vector<std::string> path;
      expand(registry, full_name(manifest.plugin, set.identifier), path, ignored);
    }
  }
}

Capability resolve_capability(const nlohmann::json& document, const std::string& where,
                              const std::vector<Manifest>& manifests,
                              const std::vector<std::string>& window_labels) {
  const ObjectReader root(document, where);
  // There is deliberately no "remote" setting: no other origin is ever granted anything.
  root.only({"identifier", "description", "windows", "permissions", "local"});
  // An absent "local" counts as true; any explicit false fails.
  if (!root.boolean_or("local", true)) {
    root.fail("local", "must be true: capabilities are for the application's own page only");
  }
  Capability capability;
  capability.identifier = root.string("identifier");
  capability.description = root.string("description");
  capability.windows = root.strings("windows");
  for (const std::string& window : capability.windows) {
    if (std::find(window_labels.begin(), window_labels.end(), window) == window_labels.end()) {
      root.fail("windows", "names window " + window + ", which the configuration does not define");
    }
  }
  capability.permissions = root.strings("permissions");

  const Registry registry(manifests);
  Grants grants;
  for (const std::string& permission : capability.permissions) {
    // This check gives a failure that names the capability's place. Unknown names met deeper
    // inside sets fail in expand instead.
    if (!registry.knows(permission)) {
      root.fail("permissions", "names unknown permission " + permission);
    }
    // Each top-level name starts with an empty path, but all of them share one Grants. That way a
    // deny from one permission cancels an allow from another.
    std::vector<std::string> path;
    expand(registry, permission, path, grants);
  }
  for (const auto& [plugin, command] : grants.allow) {
    // Deny wins: if "opener" allows and denies open_url, the command is left out.
    if (!grants.deny.contains({plugin, command})) {
      capability.allowed_commands.push_back(command_name(plugin, command));
    }
  }
  // grants.allow is ordered by (plugin, command), but command_name drops "core:", so the final
  // names need their own sort.
  std::sort(capability.allowed_commands.begin(), capability.allowed_commands.end());
  // Scopes come out in the map's plugin order, one per plugin that has any scope pattern.
  for (auto& [plugin, scope] : grants.scopes) capability.scopes.push_back(std::move(scope));
  return capability;
}

}  // namespace kelo::context_gen
