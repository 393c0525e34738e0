#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytes.hpp"
#include "result.hpp"

// Standard Base64 (RFC 4648 section 4: "+" and "/", "=" padding), strict in both directions.
// OpenSSL's decoder skips whitespace and tolerates sloppy padding, so it cannot serve here.
namespace kelo::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Accepts exactly the texts that encode() produces: a length that is a multiple of four,
// padding only as the last one or two characters, no whitespace or other characters, and no
// set bits in the unused low bits of the last data character (so every byte string has exactly
// one accepted text). A failure describes the first defect and its offset.
Result<Bytes> decode(std::string_view text);

}  // namespace kelo::base64
