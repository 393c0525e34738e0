#include "net/http_url.hpp"

#include <string>
#include <utility>

namespace kelo::net {

Result<Url> check_http_url(std::string_view text) {
  Result<Url> url = parse_url(text);
  if (!url) return url;
  const std::string& scheme = url.value().scheme();
  if (scheme != "http" && scheme != "https") return Failure{"unsupported scheme " + scheme};
  return url;
}

}  // namespace kelo::net
