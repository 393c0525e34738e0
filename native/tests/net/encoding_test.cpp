#include "net/encoding.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/ucnv.h>

#include "fixture_lines.hpp"

namespace kelo::net::encoding {
namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Labels and bodies against Node's TextDecoder (the same standard), decoded the way an HTTP
// answer is: the byte-order mark first, then the label, UTF-8 for an unknown label.
TEST(Encoding, DecodesTheCorpusLikeNode) {
  const auto cases = test_support::read_fixture("encoding.expected.jsonl");
  ASSERT_GT(cases.size(), 250u);
  for (const nlohmann::json& c : cases) {
    const std::string label = c["label"];
    SCOPED_TRACE("label '" + label + "' bytes " + c["bytes"].get<std::string>());
    const Encoding* encoding = lookup(label);
    if (c["encoding"].is_null()) {
      EXPECT_EQ(encoding, nullptr) << "known as " << encoding->name;
    } else {
      ASSERT_NE(encoding, nullptr);
      EXPECT_EQ(lower(encoding->name), c["encoding"].get<std::string>());
    }
    EXPECT_EQ(decode_with_label(from_hex(c["bytes"]), label), c["text"].get<std::string>());
  }
}

// The table's ICU converter names are fixed at build time: each must open.
TEST(Encoding, EveryLegacyConverterOpens) {
  for (const char* label :
       {"ibm866",       "iso-8859-2",     "iso-8859-3",   "iso-8859-4",   "iso-8859-5",
        "iso-8859-6",   "iso-8859-7",     "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",
        "iso-8859-13",  "iso-8859-14",    "iso-8859-15",  "koi8-r",       "koi8-u",
        "macintosh",    "windows-874",    "windows-1250", "windows-1251", "windows-1252",
        "windows-1253", "windows-1254",   "windows-1255", "windows-1256", "windows-1257",
        "windows-1258", "x-mac-cyrillic", "gbk",          "gb18030",      "big5",
        "euc-jp",       "iso-2022-jp",    "shift_jis",    "euc-kr"}) {
    SCOPED_TRACE(label);
    const Encoding* encoding = lookup(label);
    ASSERT_NE(encoding, nullptr);
    ASSERT_EQ(encoding->decoder, Decoder::kIcu);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(encoding->icu_converter).c_str(), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    ucnv_close(converter);
  }
}

// Node's TextDecoder has no ISO-8859-16; these points come from the standard's index.
TEST(Encoding, DecodesIso885916) {
  const std::vector<std::uint8_t> bytes = {0xA1, 0xA4, 0xAA, 0xDE, 0xFF, 0x41};
  EXPECT_EQ(decode_with_label(bytes, "ISO-8859-16"),
            "\u0104\u20AC\u0218\u021A\u00FF"
            "A");
}

// The web's EUC-KR is Microsoft's extension of it (UHC); Node's decoder lacks the extension, so
// the bytes (Python's cp949 codec) are checked here instead of in the corpus.
TEST(Encoding, DecodesEucKrWithTheUnifiedHangulExtension) {
  const std::vector<std::uint8_t> bytes = {0x8C, 0x63, 0xB9, 0xE6, 0xB0, 0xA2, 0xC7, 0xCF};
  EXPECT_EQ(decode_with_label(bytes, "euc-kr"), "\uB620\uBC29\uAC01\uD558");
}

TEST(Encoding, ReplacementEncodingYieldsOneReplacementCharacter) {
  const std::vector<std::uint8_t> bytes = {0x1B, 0x24, 0x29, 0x43, 0x41};
  EXPECT_EQ(decode_with_label(bytes, "iso-2022-kr"), "\uFFFD");
  EXPECT_EQ(decode_with_label({}, "iso-2022-kr"), "");
}

// Bodies longer than the converter's chunk, with a surrogate pair from GB18030 across chunk
// boundaries at every offset.
TEST(Encoding, LongLegacyBodiesDecodeWhole) {
  const std::vector<std::uint8_t> emoji = {0x94, 0x39, 0xFC, 0x36};  // U+1F600 in GB18030
  for (std::size_t pad = 0; pad < 4; ++pad) {
    std::vector<std::uint8_t> bytes(pad, 'a');
    std::string expected(pad, 'a');
    while (bytes.size() < 20000) {
      bytes.insert(bytes.end(), emoji.begin(), emoji.end());
      expected += "\U0001F600";
    }
    EXPECT_EQ(decode_with_label(bytes, "gb18030"), expected) << "pad " << pad;
  }
}

}  // namespace
}  // namespace kelo::net::encoding
