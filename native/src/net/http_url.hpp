#pragma once

#include <string_view>

#include "net/url.hpp"
#include "result.hpp"

namespace kelo::net {

// The URL check shared by the HTTP commands and the custom DNS-over-HTTPS endpoint: an absolute
// URL whose scheme is http or https. Failures: the URL parser's description, or
// "unsupported scheme " followed by the (lower-cased) scheme.
Result<Url> check_http_url(std::string_view text);

}  // namespace kelo::net
