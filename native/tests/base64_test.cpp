/*
 * Tests base64::encode and base64::decode three ways: against the RFC 4648 vectors, against
 * OpenSSL's encoder for lengths 0 to 300, and against inputs the encoder never writes. The decoder
 * is strict. It rejects wrong lengths, bytes outside the standard alphabet, misplaced padding and
 * set unused bits, and each failure text gives an offset. The result is that every byte string has
 * exactly one accepted text.
 */
#include "base64.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace kelo {
namespace {

// Copies the characters of text as bytes, without a trailing NUL.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

struct Vector {
  Bytes bytes;
  std::string_view text;
};

// RFC 4648 section 10, plus the two characters that differ from base64url.
const Vector kVectors[] = {
    {bytes_of(""), ""},
    {bytes_of("f"), "Zg=="},
    {bytes_of("fo"), "Zm8="},
    {bytes_of("foo"), "Zm9v"},
    {bytes_of("foob"), "Zm9vYg=="},
    {bytes_of("fooba"), "Zm9vYmE="},
    {bytes_of("foobar"), "Zm9vYmFy"},
    {Bytes{0xFB, 0xFF}, "+/8="},
    {Bytes{0xFF, 0xFF, 0xFF}, "////"},
    {Bytes{0x00, 0x00, 0x00, 0x00}, "AAAAAA=="},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(base64::encode(v.bytes), v.text);
    const Result<Bytes> decoded = base64::decode(v.text);
    ASSERT_TRUE(decoded.ok()) << decoded.failure();
    EXPECT_EQ(decoded.value(), v.bytes);
  }
}

// OpenSSL's encoder is correct (only its decoder is lenient), so it serves as the oracle.
TEST(Base64, EncodesLikeOpenSsl) {
  Bytes bytes;
  for (std::size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    // Every 3 input bytes become 4 characters, and a partial group is padded up. For length 4 the
    // buffer holds 4 * ((4 + 2) / 3) = 8 characters.
    std::string expected(4 * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                        bytes.data(), static_cast<int>(length));
    ASSERT_EQ(static_cast<std::size_t>(written), expected.size());
    const std::string encoded = base64::encode(bytes);
    ASSERT_EQ(encoded, expected);
    const Result<Bytes> decoded = base64::decode(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.failure();
    ASSERT_EQ(decoded.value(), bytes);
    // 97 is odd, so length * 97 + 13 taken mod 256 runs through all 256 byte values as length goes
    // from 0 to 255.
    bytes.push_back(static_cast<std::uint8_t>(length * 97 + 13));  // every byte value occurs
  }
}

TEST(Base64, RefusesWhatTheEncoderNeverWrites) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  using namespace std::string_view_literals;
  // The length check comes first: "Zm9v\r\nYg==" reports its length of 10, not the CR at offset 4.
  // Whitespace, control and non-ASCII bytes are shown in hex, and other stray characters are
  // quoted. The sv suffix keeps the embedded NUL, so that text has length 4.
  const Case cases[] = {
      {"Zg=", "invalid Base64: length 3 is not a multiple of 4"},
      {"Zm9vYg", "invalid Base64: length 6 is not a multiple of 4"},  // padding left out
      {"Zm9v\r\nYg==", "invalid Base64: length 10 is not a multiple of 4"},
      {"Zm9v YmF", "invalid Base64: byte 0x20 at offset 4"},
      {"Zm9v\nYmF", "invalid Base64: byte 0x0A at offset 4"},
      {"Zm9v\tYmF", "invalid Base64: byte 0x09 at offset 4"},
      {"Zm9\0"sv, "invalid Base64: byte 0x00 at offset 3"},
      {"Zm9\xC3", "invalid Base64: byte 0xC3 at offset 3"},
      {"Zm9-", "invalid Base64: character '-' at offset 3"},  // base64url alphabet
      {"Zm9_", "invalid Base64: character '_' at offset 3"},
      {"Zm9.", "invalid Base64: character '.' at offset 3"},
      {"Z===", "invalid Base64: misplaced padding at offset 1"},
      {"====", "invalid Base64: misplaced padding at offset 0"},
      {"Zg=a", "invalid Base64: misplaced padding at offset 2"},
      {"Zg==Zm9v", "invalid Base64: misplaced padding at offset 2"},
      {"Zh==", "invalid Base64: unused bits set at offset 1"},
      {"Zm9=", "invalid Base64: unused bits set at offset 2"},
      {"Zm9vYh==", "invalid Base64: unused bits set at offset 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Bytes> decoded = base64::decode(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failure(), c.expected);
  }
}

// Exactly one text per byte string: of the 64 possible last characters before "=" only 16 (and
// before "==" only 4) leave the unused bits clear, and those are the ones that re-encode as is.
TEST(Base64, AcceptsOnlyCanonicalLastCharacters) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  struct Case {
    std::string prefix;
    std::string suffix;
    int accepted;
  };
  // In "Zm?=", three characters carry 18 bits and the two decoded bytes use 16. That leaves 2 bits
  // that must be zero, so 64 / 4 = 16 characters pass. In "Z?==", 12 bits carry one byte, leaving
  // 4 zero bits, so 64 / 16 = 4 pass.
  const Case cases[] = {{"Zm", "=", 16}, {"Z", "==", 4}};
  for (const Case& c : cases) {
    int accepted = 0;
    for (const char last : kAlphabet) {
      const std::string text = c.prefix + last + c.suffix;
      SCOPED_TRACE(text);
      const Result<Bytes> decoded = base64::decode(text);
      if (decoded.ok()) {
        ++accepted;
        // Each accepted text must equal the encoder's own output, which is what makes the text
        // unique per byte string.
        EXPECT_EQ(base64::encode(decoded.value()), text);
      }
    }
    EXPECT_EQ(accepted, c.accepted) << c.prefix << "?" << c.suffix;
  }
}

}  // namespace
}  // namespace kelo
