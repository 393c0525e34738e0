#include "net/media_type.hpp"

#include <cstddef>

#include "ascii.hpp"

namespace kelo::net {
namespace {

bool is_http_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_quoted_string_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

using ascii::is_token;
using ascii::lower;

std::string_view trim_trailing_whitespace(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Reads from `text[position]` up to (not including) the first of `stops`.
std::string_view collect_until(std::string_view text, std::size_t& position,
                               std::string_view stops) {
  const std::size_t start = position;
  while (position < text.size() && stops.find(text[position]) == std::string_view::npos) {
    ++position;
  }
  return text.substr(start, position - start);
}

// An HTTP quoted string starting at the '"' at `position`, unescaped; an unterminated one runs
// to the end.
std::string collect_quoted_string(std::string_view text, std::size_t& position) {
  std::string value;
  ++position;  // the opening quote
  for (;;) {
    value += collect_until(text, position, "\"\\");
    if (position >= text.size()) break;
    const char quote_or_backslash = text[position++];
    if (quote_or_backslash != '\\') break;
    if (position >= text.size()) {
      value += '\\';
      break;
    }
    value += text[position++];
  }
  return value;
}

}  // namespace

std::optional<std::string_view> MediaType::parameter(std::string_view lower_case_name) const {
  for (const auto& [name, value] : parameters) {
    if (name == lower_case_name) return value;
  }
  return std::nullopt;
}

std::optional<MediaType> parse_media_type(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  text = trim_trailing_whitespace(text);

  std::size_t position = 0;
  const std::string_view type = collect_until(text, position, "/");
  if (!is_token(type) || position >= text.size()) return std::nullopt;
  ++position;
  const std::string_view subtype = trim_trailing_whitespace(collect_until(text, position, ";"));
  if (!is_token(subtype)) return std::nullopt;

  MediaType media_type{lower(type), lower(subtype), {}};
  while (position < text.size()) {
    ++position;  // the ';'
    while (position < text.size() && is_http_whitespace(text[position])) ++position;
    std::string name = lower(collect_until(text, position, ";="));
    if (position < text.size()) {
      if (text[position] == ';') continue;
      ++position;  // the '='
    }
    if (position >= text.size()) break;

    std::string value;
    if (text[position] == '"') {
      value = collect_quoted_string(text, position);
      collect_until(text, position, ";");
    } else {
      value = trim_trailing_whitespace(collect_until(text, position, ";"));
      if (value.empty()) continue;
    }
    bool valid_value = true;
    for (const char c : value) valid_value = valid_value && is_quoted_string_char(c);
    if (is_token(name) && valid_value && !media_type.parameter(name)) {
      media_type.parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  return media_type;
}

std::string charset_of_content_type(std::string_view content_type) {
  for (const char c : content_type) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return {};
  }
  const std::optional<MediaType> media_type = parse_media_type(content_type);
  if (!media_type) return {};
  return std::string(media_type->parameter("charset").value_or(""));
}

}  // namespace kelo::net
