#include "lib/shell_context.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "ascii.hpp"
namespace kelo {
namespace {

constexpr auto trimmed = ascii::trim_blanks;

// The name of a directive ("connect-src 'self'" -> "connect-src"), lower-cased.
std::string directive_name(std::string_view directive) {
  return ascii::lower(directive.substr(0, directive.find_first_of(" \t")));
}

}  // namespace

shell::ShellConfig shell_config_from(const context::AppContext& context) {
  shell::ShellConfig config;
  const context::Identity& identity = context.identity;
  config.identity = {std::string(identity.product_name), std::string(identity.version),
                     std::string(identity.identifier),
                     std::string(context.packaging.installer_kind)};

  if (const context::WindowConfig* window = context::find_window(context, "main")) {
    config.window.label = std::string(window->label);
    config.window.page = std::string(window->url);
    config.window.title = std::string(window->title);
    config.window.width = static_cast<int>(window->size.width);
    config.window.height = static_cast<int>(window->size.height);
    config.window.min_width = static_cast<int>(window->min_size.width);
    config.window.min_height = static_cast<int>(window->min_size.height);
    config.window.center = window->center;
    config.window.resizable = window->resizable;
  }

  const context::WindowIcon& icon = context.default_window_icon;
  config.icon.width = static_cast<int>(icon.width);
  config.icon.height = static_cast<int>(icon.height);
  config.icon.rgba.assign(icon.rgba.begin(), icon.rgba.end());

  const context::AssetTable assets = context.assets;
  config.find_page_file = [assets](std::string_view path) -> std::optional<Result<ipc::PageFile>> {
    const std::optional<context::Asset> asset = assets.find(path);
    if (!asset) return std::nullopt;
    Result<Bytes> bytes = context::decompress(*asset);
    if (!bytes) return Result<ipc::PageFile>(std::move(bytes).take_failure());
    return Result<ipc::PageFile>(
        ipc::PageFile{std::string(asset->content_type), std::move(bytes).value()});
  };
  const context::AppContext* whole = &context;
  config.content_security_policy = [whole](std::string_view document) {
    return context::content_security_policy(*whole, document);
  };
  config.command_allowed = [whole](std::string_view window, std::string_view command) {
    return context::command_allowed(*whole, window, true, command);
  };
  config.opener_allows = [whole](std::string_view window, std::string_view url) {
    return context::url_in_scope(*whole, window, "opener", url);
  };
  for (const std::string_view scheme : context.plugins.deep_link_schemes) {
    config.deep_link_schemes.emplace_back(scheme);
  }
  return config;
}

std::string with_connect_sources(std::string_view policy, std::string_view sources) {
  sources = trimmed(sources);
  std::vector<std::string> directives;
  std::string default_sources;
  bool widened = false;
  bool has_default = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    const std::string_view directive = trimmed(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    std::string text(directive);
    const std::string name = directive_name(directive);
    if (name == "connect-src" && !widened && !sources.empty()) {
      text += ' ';
      text += sources;
      widened = true;
    } else if (name == "default-src" && !has_default) {
      has_default = true;
      default_sources = trimmed(directive.substr(name.size()));
    }
    directives.push_back(std::move(text));
  }
  if (!widened) {
    if (!has_default || sources.empty()) return std::string(policy);
    std::string added = "connect-src";
    if (!default_sources.empty()) added += ' ' + default_sources;
    added += ' ';
    added += sources;
    directives.push_back(std::move(added));
  }
  std::string header;
  for (const std::string& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive;
  }
  return header;
}

}  // namespace kelo
