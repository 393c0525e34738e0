#pragma once

#include <string_view>

#include "ascii.hpp"

namespace kelo::net::http {

// An HTTP token: what a method and a header name must be.
using ascii::is_token;

// A request header value may hold tab and any byte from 0x20 up except DEL; CR and LF (header
// injection) and the other control characters are refused.
bool is_valid_header_value(std::string_view value);

// A response header value the page is shown: only visible ASCII and tab.
bool is_visible_ascii(std::string_view value);

}  // namespace kelo::net::http
