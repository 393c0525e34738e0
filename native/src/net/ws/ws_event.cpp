#include "net/ws/ws_event.hpp"

namespace kelo::net::ws::event {

nlohmann::json open() {
  return {{"type", "open"}};
}

nlohmann::json message(std::string_view data) {
  return {{"type", "message"}, {"data", data}};
}

nlohmann::json closed(std::uint16_t code, std::string_view reason) {
  return {{"type", "closed"}, {"code", code}, {"reason", reason}};
}

nlohmann::json error(std::string_view message) {
  return {{"type", "error"}, {"message", message}};
}

}  // namespace kelo::net::ws::event
