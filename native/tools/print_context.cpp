// kelo-print-context: prints the application context built into this program as JSON:
// identity, windows, the content security policy (also as sent with each HTML document, hashes
// included), packaging and plugin settings, the resolved capabilities with their command
// allow-lists, a summary of the published permission sets, and the asset index with sizes.
//
//   kelo-print-context
//   kelo-print-context --decompress   also decompresses every asset (fails on a bad stream)

#include <cstring>
#include <iostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "context/app_context.hpp"

using kelo::context::AppContext;
using kelo::context::Texts;
using Json = nlohmann::ordered_json;

namespace {

// Builds a JSON array holding each string of the given text list, in the same order. An empty list
// gives [] rather than null.
Json texts(Texts items) {
  Json list = Json::array();
  for (const std::string_view item : items) list.push_back(item);
  return list;
}

// Emits one object per window, in the context's order. Keys come out in the order written here
// because Json is nlohmann::ordered_json.
Json windows(const AppContext& context) {
  Json list = Json::array();
  for (const auto& window : context.windows) {
    list.push_back({{"label", window.label},
                    {"url", window.url},
                    {"title", window.title},
                    {"width", window.size.width},
                    {"height", window.size.height},
                    {"minWidth", window.min_size.width},
                    {"minHeight", window.min_size.height},
                    {"center", window.center},
                    {"resizable", window.resizable},
                    {"maximizable", window.maximizable},
                    {"minimizable", window.minimizable},
                    {"closable", window.closable},
                    {"decorations", window.decorations},
                    {"shadow", window.shadow},
                    {"visible", window.visible},
                    {"focus", window.focus},
                    {"dragDropEnabled", window.drag_drop_enabled},
                    {"fullscreen", window.fullscreen},
                    {"maximized", window.maximized},
                    {"transparent", window.transparent},
                    {"alwaysOnTop", window.always_on_top}});
  }
  return list;
}

Json capabilities(const AppContext& context) {
  Json list = Json::array();
  for (const auto& capability : context.capabilities) {
    // Starts as an empty object, so a capability without scopes prints {} instead of null.
    Json scopes = Json::object();
    for (const auto& scope : capability.scopes) {
      // Keyed by plugin name. If two scopes name the same plugin, the later one replaces the
      // earlier one in the output.
      scopes[std::string(scope.plugin)] = {{"allow", texts(scope.urls.allow)},
                                           {"deny", texts(scope.urls.deny)}};
    }
    list.push_back({{"identifier", capability.identifier},
                    {"windows", texts(capability.windows)},
                    {"local", capability.local},
                    {"permissions", texts(capability.permissions)},
                    {"allowedCommands", texts(capability.allowed_commands)},
                    {"scopes", scopes}});
  }
  return list;
}

// Summarises each plugin's manifest: commands and permissions are shown only as counts, while set
// identifiers are listed in full.
Json permission_sets(const AppContext& context) {
  Json list = Json::array();
  for (const auto& manifest : context.permission_sets) {
    Json sets = Json::array();
    for (const auto& set : manifest.sets) sets.push_back(set.identifier);
    list.push_back({{"plugin", manifest.plugin},
                    {"commands", manifest.commands.size()},
                    {"permissions", manifest.permissions.size()},
                    {"sets", sets}});
  }
  return list;
}

// Lists each asset with its declared size and stored compressed length, then adds totals and the
// script hashes kept in the asset index.
Json assets(const AppContext& context, bool decompress) {
  Json entries = Json::array();
  std::size_t total = 0;
  std::size_t compressed = 0;
  for (std::size_t i = 0; i < context.assets.size(); ++i) {
    const auto asset = context.assets[i];
    Json entry = {{"path", asset.path},
                  {"contentType", asset.content_type},
                  {"size", asset.size},
                  {"compressedSize", asset.compressed.size()}};
    // The "decompresses" key is added only when the flag was given. Without it, entries carry only
    // the four size and type fields.
    if (decompress) {
      const auto bytes = kelo::context::decompress(asset);
      entry["decompresses"] = bytes.ok();
    }
    entries.push_back(std::move(entry));
    // The totals sum the declared size and the compressed byte length separately. For example, two
    // assets of size 100 and 50 with compressed lengths 40 and 30 give totalSize 150 and
    // totalCompressedSize 70.
    total += asset.size;
    compressed += asset.compressed.size();
  }
  Json inline_hashes = Json::object();
  // Maps each document name to its inline script hashes. The same list drives the cspServed
  // section in main.
  for (const auto& document : context.assets.inline_script_hashes()) {
    inline_hashes[std::string(document.document)] = texts(document.hashes);
  }
  return {{"count", context.assets.size()},
          {"totalSize", total},
          {"totalCompressedSize", compressed},
          {"scriptHashes", texts(context.assets.script_hashes())},
          {"inlineScriptHashes", inline_hashes},
          {"entries", entries}};
}

}  // namespace

// Exit status is 2 for bad arguments, 1 if any asset failed to decompress, and 0 otherwise.
int main(int argc, char** argv) {
  // Short-circuit evaluation means argv[1] is read only when exactly one argument exists.
  const bool decompress = argc == 2 && std::strcmp(argv[1], "--decompress") == 0;
  // Any argument other than the flag, or more than one argument, stops the program before the
  // context is built.
  if (argc > 2 || (argc == 2 && !decompress)) {
    std::cerr << "usage: kelo-print-context [--decompress]\n";
    return 2;
  }
  const AppContext context = kelo::context::build_context(kelo::context::embedded_assets());
  Json csp = Json::object();
  Json served = Json::object();
  // Each directive name maps to its source list. A repeated name keeps only the last directive's
  // sources.
  for (const auto& directive : context.csp) {
    csp[std::string(directive.name)] = texts(directive.sources);
  }
  // Records the policy string as content_security_policy builds it for each document that has
  // inline script hashes. Documents without an entry in that list do not appear under cspServed.
  for (const auto& document : context.assets.inline_script_hashes()) {
    served[std::string(document.document)] =
        kelo::context::content_security_policy(context, document.document);
  }
  // Top-level keys keep this written order in the output.
  const Json out = {
      {"identity",
       {{"productName", context.identity.product_name},
        {"mainBinaryName", context.identity.main_binary_name},
        {"version", context.identity.version},
        {"identifier", context.identity.identifier}}},
      {"windows", windows(context)},
      {"csp", csp},
      {"cspServed", served},
      {"packaging",
       {{"installerKind", context.packaging.installer_kind},
        {"icons", texts(context.packaging.icons)},
        {"frontendDist", context.packaging.frontend_dist},
        {"devUrl", context.packaging.dev_url}}},
      {"plugins",
       {{"deep-link", {{"desktop", {{"schemes", texts(context.plugins.deep_link_schemes)}}}}},
        {"updater",
         {{"endpoints", texts(context.plugins.updater.endpoints)},
          {"pubkey", context.plugins.updater.pubkey},
          {"windows", {{"installMode", context.plugins.updater.windows_install_mode}}}}}}},
      {"package",
       {{"name", context.package_info.name},
        {"version", context.package_info.version},
        {"description", context.package_info.description},
        {"authors", texts(context.package_info.authors)}}},
      {"permissionSets", permission_sets(context)},
      {"capabilities", capabilities(context)},
      {"windowIcon",
       {{"width", context.default_window_icon.width},
        {"height", context.default_window_icon.height},
        {"rgbaBytes", context.default_window_icon.rgba.size()}}},
      {"assets", assets(context, decompress)},
  };
  // Prints with a two-space indent. The JSON is written before the exit status is chosen, so a
  // failed decompression still produces full output.
  std::cout << out.dump(2) << "\n";
  bool all_good = true;
  if (decompress) {
    // Reads the results back from the built JSON. The outer check on decompress matters because
    // "decompresses" only exists when the flag was given, and const operator[] must not be used on
    // a missing key.
    for (const auto& entry : out["assets"]["entries"]) all_good = all_good && entry["decompresses"];
  }
  // A single asset that fails to decompress is enough to make the exit status 1.
  return all_good ? 0 : 1;
}
