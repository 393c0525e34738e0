#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/asset_answer.hpp"

// What the desktop shell needs of the application's configuration, and nothing more. The
// application context is turned into this once at start (lib/shell_context), and tests build
// small ones by hand.
namespace kelo::shell {

struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";  // an asset of the page, relative to its root
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool resizable = true;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight RGBA, row by row; empty: no icon
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;      // reversed-domain form; names the data folders
  std::string installer_kind;  // the bundle type the page may ask for
};

struct ShellConfig {
  Identity identity;
  WindowSettings window;
  Icon icon;
  ipc::PageLookup find_page_file;
  ipc::PolicyOf content_security_policy;
  // Whether a plugin command ("plugin:window|start_dragging") may run for this window when
  // called from the application's own origin (anything else is never allowed).
  std::function<bool(std::string_view window, std::string_view command)> command_allowed;
  // Whether the opener may hand this URL to the system's handler.
  std::function<bool(std::string_view window, std::string_view url)> opener_allows;
  std::vector<std::string> deep_link_schemes;
};

}  // namespace kelo::shell
