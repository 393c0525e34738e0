#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text of a desktop notification as the freedesktop notification service takes it.
namespace kelo {

// Whether the service's GetCapabilities answer lists "body-markup": such a service reads the
// body as a small markup language (<b>, <a href>, <img>, entities).
bool reads_body_markup(const std::vector<std::string>& capabilities);

// The body to send: for a service that reads markup, "&", "<" and ">" escaped, so a message's
// text shows as written and can carry no markup of its own; for any other the text as it is.
std::string notification_body(std::string_view text, bool markup);

}  // namespace kelo
