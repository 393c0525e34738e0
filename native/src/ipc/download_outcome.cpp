#include "ipc/download_outcome.hpp"

#include <array>
#include <string>

namespace kelo::ipc {
namespace {

// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069 and U+061C in UTF-8.
constexpr std::array<std::string_view, 12> kDirectionControls = {
    "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
    "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\u061C",
};

std::string without_direction_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool control = false;
    for (const std::string_view mark : kDirectionControls) {
      if (text.substr(at, mark.size()) == mark) {
        at += mark.size();
        control = true;
        break;
      }
    }
    if (!control) kept += text[at++];
  }
  return kept;
}

}  // namespace

nlohmann::json download_saved(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return {{"saved", true}, {"name", without_direction_controls(name)}};
}

nlohmann::json download_failed(std::string_view error) {
  return {{"saved", false}, {"error", without_direction_controls(error)}};
}

}  // namespace kelo::ipc
