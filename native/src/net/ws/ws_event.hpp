#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

// The events of one connection's channel, tagged by `type`.
namespace kelo::net::ws::event {

nlohmann::json open();
nlohmann::json message(std::string_view data);
nlohmann::json closed(std::uint16_t code, std::string_view reason);
nlohmann::json error(std::string_view message);

}  // namespace kelo::net::ws::event
