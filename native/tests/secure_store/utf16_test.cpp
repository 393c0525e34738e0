#include "secure_store/utf16.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kelo {
namespace {

std::vector<std::uint8_t> bytes_of(const SecretBytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

struct EncodeCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::uint8_t> utf16le;
};

class Utf16Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf16Encode, WritesLittleEndianUnitsAndCountsThem) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(bytes_of(utf16::encode_le(c.text)), c.utf16le);
  EXPECT_EQ(utf16::length(c.text) * 2, c.utf16le.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Encode,
    testing::Values(
        EncodeCase{"empty", "", {}}, EncodeCase{"ascii", "ab", {0x61, 0x00, 0x62, 0x00}},
        EncodeCase{"twoByte", "\xD0\xB6", {0x36, 0x04}},                     // U+0436
        EncodeCase{"threeByte", "\xE2\x82\xAC", {0xAC, 0x20}},               // U+20AC
        EncodeCase{"astral", "\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}},  // U+1F600: two units
        EncodeCase{"badLead", "\xFF", {0xFD, 0xFF}},
        EncodeCase{"cutShort", "\xE2\x82", {0xFD, 0xFF}},
        EncodeCase{"cutShortThenAscii",
                   "\xE2\x82"
                   "a",
                   {0xFD, 0xFF, 0x61, 0x00}},
        EncodeCase{"overlong", "\xC0\xAF", {0xFD, 0xFF, 0xFD, 0xFF}},
        EncodeCase{"encodedSurrogate", "\xED\xA0\x80", {0xFD, 0xFF}},
        EncodeCase{"beyondUnicode", "\xF4\x90\x80\x80", {0xFD, 0xFF}}),
    [](const testing::TestParamInfo<EncodeCase>& param) { return std::string(param.param.name); });

struct DecodeCase {
  std::string_view name;
  std::vector<std::uint8_t> utf16le;
  bool decodes;
  std::string_view text;  // when it decodes
};

class Utf16Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf16Decode, GivesTheTextOrNothing) {
  const DecodeCase& c = GetParam();
  const std::optional<SecretText> text = utf16::decode_le(c.utf16le);
  ASSERT_EQ(text.has_value(), c.decodes);
  if (text) {
    EXPECT_EQ(text->str(), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Decode,
    testing::Values(DecodeCase{"empty", {}, true, ""},
                    DecodeCase{"ascii", {0x61, 0x00, 0x62, 0x00}, true, "ab"},
                    DecodeCase{"zeroUnit", {0x00, 0x00}, true, std::string_view("\0", 1)},
                    DecodeCase{"bmp", {0x36, 0x04, 0xAC, 0x20}, true, "\xD0\xB6\xE2\x82\xAC"},
                    DecodeCase{"pair", {0x3D, 0xD8, 0x00, 0xDE}, true, "\xF0\x9F\x98\x80"},
                    DecodeCase{"oddLength", {0x61, 0x00, 0x62}, false, ""},
                    DecodeCase{"oneByte", {0x61}, false, ""},
                    DecodeCase{"loneHigh", {0x3D, 0xD8, 0x61, 0x00}, false, ""},
                    DecodeCase{"highAtEnd", {0x61, 0x00, 0x3D, 0xD8}, false, ""},
                    DecodeCase{"loneLow", {0x00, 0xDE}, false, ""},
                    DecodeCase{"pairReversed", {0x00, 0xDE, 0x3D, 0xD8}, false, ""}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

TEST(Utf16, RoundTripsEveryKindOfCharacter) {
  const std::string text = "a\xD0\xB6\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const SecretBytes encoded = utf16::encode_le(text);
  const std::optional<SecretText> decoded = utf16::decode_le(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->str(), text);
}

}  // namespace
}  // namespace kelo
