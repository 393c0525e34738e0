#include "lib/shell_context.hpp"

#include <string>

namespace kelo {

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

}  // namespace kelo
