#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "secure_store/zeroing.hpp"

// UTF-8 text to and from UTF-16 little-endian bytes, the form in which the credential store
// keeps a value.
namespace kelo::utf16 {

// The number of UTF-16 code units of `text` (a character outside the Basic Multilingual Plane
// counts two). Malformed UTF-8 counts as U+FFFD, one unit per malformed sequence, as encode()
// writes it.
std::size_t length(std::string_view text);

// UTF-16LE without byte-order mark or terminating zero. Malformed UTF-8 becomes U+FFFD.
SecretBytes encode_le(std::string_view text);

// The UTF-8 text of UTF-16LE bytes, or nothing for an odd byte count or a lone surrogate.
std::optional<SecretText> decode_le(std::span<const std::uint8_t> bytes);

}  // namespace kelo::utf16
