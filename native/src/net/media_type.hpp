#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Media types ("text/html; charset=utf-8") as the WHATWG MIME Sniffing Standard parses them.
namespace kelo::net {

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  // In order of appearance; names lower case, values unquoted; the first of a repeated name wins.
  std::vector<std::pair<std::string, std::string>> parameters;

  std::optional<std::string_view> parameter(std::string_view lower_case_name) const;
};

std::optional<MediaType> parse_media_type(std::string_view text);

// The `charset` parameter of a Content-Type value, or empty when the value is not visible ASCII
// (tab allowed), does not parse as a media type, or names no charset.
std::string charset_of_content_type(std::string_view content_type);

}  // namespace kelo::net
