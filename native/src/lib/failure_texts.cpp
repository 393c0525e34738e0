#include "lib/failure_texts.hpp"

#include <nlohmann/json.hpp>

namespace kelo::host_text {

std::string unsupported_scheme(std::string_view scheme) {
  return "unsupported scheme " + std::string(scheme);
}

std::string fatal_line(std::string_view message, std::string_view error) {
  return std::string(message) + ": " + std::string(error);
}

std::string network_stack_line(std::string_view client_error) {
  // JSON string quoting escapes quotes, backslashes and control characters, as a debug print does.
  const std::string quoted = nlohmann::json(std::string(client_error))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fatal_line(kNetworkStackFailed, quoted);
}

}  // namespace kelo::host_text
