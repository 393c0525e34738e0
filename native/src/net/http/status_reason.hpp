#pragma once

#include <cstdint>
#include <string_view>

namespace kelo::net::http {

// The standard reason phrase of a registered status code ("Not Found"), or
// "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

}  // namespace kelo::net::http
