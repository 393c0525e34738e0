#include "base64.hpp"

#include <array>
#include <cstddef>

namespace kelo::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotBase64);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

Failure defect(std::string_view what, std::size_t offset) {
  return Failure{"invalid Base64: " + std::string(what) + " at offset " + std::to_string(offset)};
}

// Printable characters are quoted; anything else (whitespace, controls, bytes of UTF-8
// sequences) is shown as a hex byte so the text stays readable.
Failure bad_character(char c, std::size_t offset) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) {
    return defect(std::string("character '") + c + "'", offset);
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  return defect(std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF], offset);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                                std::uint32_t{bytes[i + 2]};
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += kAlphabet[(group >> 6) & 0x3F];
    text += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += "==";
  } else if (rest == 2) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += kAlphabet[(group >> 6) & 0x3F];
    text += kPad;
  }
  return text;
}

Result<Bytes> decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Failure{"invalid Base64: length " + std::to_string(text.size()) +
                   " is not a multiple of 4"};
  }

  // Padding may only fill the last one or two places; any other "=" ("A===", "AB=C") is found
  // by the scan below.
  std::size_t data_length = text.size();
  while (data_length > 0 && text[data_length - 1] == kPad && text.size() - data_length < 2) {
    --data_length;
  }

  for (std::size_t i = 0; i < data_length; ++i) {
    if (text[i] == kPad) return defect("misplaced padding", i);
    if (kDecodeTable[static_cast<unsigned char>(text[i])] == kNotBase64) {
      return bad_character(text[i], i);
    }
  }
  Bytes bytes;
  bytes.reserve(data_length / 4 * 3 + 2);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    group = group << 6 | kDecodeTable[static_cast<unsigned char>(text[i])];
    if (i % 4 == 3) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }

  // A final partial quantum of two or three characters holds one or two bytes; the low bits of
  // its last character are unused and must be zero.
  const std::size_t tail = data_length % 4;
  if (tail == 2) {
    if ((group & 0x0F) != 0) return defect("unused bits set", data_length - 1);
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (tail == 3) {
    if ((group & 0x03) != 0) return defect("unused bits set", data_length - 1);
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace kelo::base64
