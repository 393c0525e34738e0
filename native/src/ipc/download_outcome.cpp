#include "ipc/download_outcome.hpp"

#include <string>

#include "ipc/download_name.hpp"

namespace kelo::ipc {

nlohmann::json download_saved(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return {{"saved", true}, {"name", without_direction_controls(name)}};
}

nlohmann::json download_failed(std::string_view error) {
  return {{"saved", false}, {"error", without_direction_controls(error)}};
}

}  // namespace kelo::ipc
