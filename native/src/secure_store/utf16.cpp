#include "secure_store/utf16.hpp"

#include <cstdint>

namespace kelo::utf16 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `pos` and moves `pos` past it. A malformed sequence (bad lead or
// continuation byte, overlong form, encoded surrogate, beyond U+10FFFF, cut short) yields
// U+FFFD and moves past the bytes that were still plausible, at least one.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;

  std::size_t continuation_count = 0;
  char32_t code_point = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
    code_point = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    code_point = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    code_point = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return kReplacement;
  }

  for (std::size_t i = 0; i < continuation_count; ++i) {
    if (pos >= text.size()) return kReplacement;
    const auto byte = static_cast<std::uint8_t>(text[pos]);
    if ((byte & 0xC0u) != 0x80u) return kReplacement;  // that byte starts the next character
    code_point = (code_point << 6) | (byte & 0x3Fu);
    ++pos;
  }
  if (code_point < lowest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return kReplacement;
  }
  return code_point;
}

void put_unit(SecretBytes& out, char32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFFu));
  out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFFu));
}

void put_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0u | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0u | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
  } else {
    out.push_back(static_cast<char>(0xF0u | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80u | ((code_point >> 12) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
  }
}

}  // namespace

std::size_t length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    units += next_code_point(text, pos) >= 0x10000 ? 2u : 1u;
  }
  return units;
}

SecretBytes encode_le(std::string_view text) {
  SecretBytes out;
  out.reserve(2 * length(text));
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t code_point = next_code_point(text, pos);
    if (code_point >= 0x10000) {
      const char32_t offset = code_point - 0x10000;
      put_unit(out, 0xD800 + (offset >> 10));
      put_unit(out, 0xDC00 + (offset & 0x3FFu));
    } else {
      put_unit(out, code_point);
    }
  }
  return out;
}

std::optional<SecretText> decode_le(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const std::size_t unit_count = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) -> char32_t {
    return static_cast<char32_t>(bytes[2 * i]) | (static_cast<char32_t>(bytes[2 * i + 1]) << 8);
  };

  std::string text;
  // Three bytes per unit at most (a surrogate pair gives four for two units), so the text never
  // moves to a larger block and leaves no copy of itself behind.
  text.reserve(3 * unit_count);
  for (std::size_t i = 0; i < unit_count; ++i) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < unit_count) {
      const char32_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const SecretText discarded(std::move(text));  // clears what was decoded so far
      return std::nullopt;
    }
    put_utf8(text, unit);
  }
  return SecretText(std::move(text));
}

}  // namespace kelo::utf16
