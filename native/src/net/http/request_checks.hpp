#pragma once

#include <string_view>

namespace kelo::net::http {

// An HTTP token (RFC 9110 "tchar"s, at least one): what a method and a header name must be.
bool is_token(std::string_view text);

// A request header value may hold tab and any byte from 0x20 up except DEL; CR and LF (header
// injection) and the other control characters are refused.
bool is_valid_header_value(std::string_view value);

// A response header value the page is shown: only visible ASCII and tab.
bool is_visible_ascii(std::string_view value);

}  // namespace kelo::net::http
