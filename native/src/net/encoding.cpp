#include "net/encoding.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include "ascii.hpp"

namespace kelo::net::encoding {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// ISO-8859-16 is missing from Debian's ICU data: bytes 0x80-0xFF, from the standard's index.
constexpr char16_t kIso885916HighHalf[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
    0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0104, 0x0105, 0x0141,
    0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The order of this table is only for reading; labels point into it by index.
constexpr std::array kEncodings = {
    Encoding{"UTF-8", Decoder::kUtf8, ""},                        // 0
    Encoding{"IBM866", Decoder::kIcu, "ibm866"},                  // 1
    Encoding{"ISO-8859-2", Decoder::kIcu, "iso-8859-2"},          // 2
    Encoding{"ISO-8859-3", Decoder::kIcu, "iso-8859-3"},          // 3
    Encoding{"ISO-8859-4", Decoder::kIcu, "iso-8859-4"},          // 4
    Encoding{"ISO-8859-5", Decoder::kIcu, "iso-8859-5"},          // 5
    Encoding{"ISO-8859-6", Decoder::kIcu, "iso-8859-6"},          // 6
    Encoding{"ISO-8859-7", Decoder::kIcu, "iso-8859-7"},          // 7
    Encoding{"ISO-8859-8", Decoder::kIcu, "iso-8859-8"},          // 8
    Encoding{"ISO-8859-8-I", Decoder::kIcu, "iso-8859-8"},        // 9 (same bytes, logical order)
    Encoding{"ISO-8859-10", Decoder::kIcu, "iso-8859-10"},        // 10
    Encoding{"ISO-8859-13", Decoder::kIcu, "iso-8859-13"},        // 11
    Encoding{"ISO-8859-14", Decoder::kIcu, "iso-8859-14"},        // 12
    Encoding{"ISO-8859-15", Decoder::kIcu, "iso-8859-15"},        // 13
    Encoding{"ISO-8859-16", Decoder::kIso885916, ""},             // 14
    Encoding{"KOI8-R", Decoder::kIcu, "koi8-r"},                  // 15
    Encoding{"KOI8-U", Decoder::kIcu, "koi8-u"},                  // 16
    Encoding{"macintosh", Decoder::kIcu, "macintosh"},            // 17
    Encoding{"windows-874", Decoder::kIcu, "windows-874"},        // 18
    Encoding{"windows-1250", Decoder::kIcu, "windows-1250"},      // 19
    Encoding{"windows-1251", Decoder::kIcu, "windows-1251"},      // 20
    Encoding{"windows-1252", Decoder::kIcu, "windows-1252"},      // 21
    Encoding{"windows-1253", Decoder::kIcu, "windows-1253"},      // 22
    Encoding{"windows-1254", Decoder::kIcu, "windows-1254"},      // 23
    Encoding{"windows-1255", Decoder::kIcu, "windows-1255"},      // 24
    Encoding{"windows-1256", Decoder::kIcu, "windows-1256"},      // 25
    Encoding{"windows-1257", Decoder::kIcu, "windows-1257"},      // 26
    Encoding{"windows-1258", Decoder::kIcu, "windows-1258"},      // 27
    Encoding{"x-mac-cyrillic", Decoder::kIcu, "x-mac-cyrillic"},  // 28
    Encoding{"GBK", Decoder::kIcu, "gb18030"},                    // 29 (decodes as gb18030)
    Encoding{"gb18030", Decoder::kIcu, "gb18030"},                // 30
    Encoding{"Big5", Decoder::kIcu, "big5"},                      // 31
    Encoding{"EUC-JP", Decoder::kIcu, "euc-jp"},                  // 32
    Encoding{"ISO-2022-JP", Decoder::kIcu, "iso-2022-jp"},        // 33
    Encoding{"Shift_JIS", Decoder::kIcu, "shift_jis"},            // 34
    Encoding{"EUC-KR", Decoder::kIcu, "windows-949"},             // 35 (the web's EUC-KR is UHC)
    Encoding{"replacement", Decoder::kReplacement, ""},           // 36
    Encoding{"UTF-16BE", Decoder::kUtf16Be, ""},                  // 37
    Encoding{"UTF-16LE", Decoder::kUtf16Le, ""},                  // 38
    Encoding{"x-user-defined", Decoder::kUserDefined, ""},        // 39
};

struct Label {
  std::string_view label;
  std::size_t encoding;
};

constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", 0},
    {"unicode11utf8", 0},
    {"unicode20utf8", 0},
    {"utf-8", 0},
    {"utf8", 0},
    {"x-unicode20utf8", 0},
    {"866", 1},
    {"cp866", 1},
    {"csibm866", 1},
    {"ibm866", 1},
    {"csisolatin2", 2},
    {"iso-8859-2", 2},
    {"iso-ir-101", 2},
    {"iso8859-2", 2},
    {"iso88592", 2},
    {"iso_8859-2", 2},
    {"iso_8859-2:1987", 2},
    {"l2", 2},
    {"latin2", 2},
    {"csisolatin3", 3},
    {"iso-8859-3", 3},
    {"iso-ir-109", 3},
    {"iso8859-3", 3},
    {"iso88593", 3},
    {"iso_8859-3", 3},
    {"iso_8859-3:1988", 3},
    {"l3", 3},
    {"latin3", 3},
    {"csisolatin4", 4},
    {"iso-8859-4", 4},
    {"iso-ir-110", 4},
    {"iso8859-4", 4},
    {"iso88594", 4},
    {"iso_8859-4", 4},
    {"iso_8859-4:1988", 4},
    {"l4", 4},
    {"latin4", 4},
    {"csisolatincyrillic", 5},
    {"cyrillic", 5},
    {"iso-8859-5", 5},
    {"iso-ir-144", 5},
    {"iso8859-5", 5},
    {"iso88595", 5},
    {"iso_8859-5", 5},
    {"iso_8859-5:1988", 5},
    {"arabic", 6},
    {"asmo-708", 6},
    {"csiso88596e", 6},
    {"csiso88596i", 6},
    {"csisolatinarabic", 6},
    {"ecma-114", 6},
    {"iso-8859-6", 6},
    {"iso-8859-6-e", 6},
    {"iso-8859-6-i", 6},
    {"iso-ir-127", 6},
    {"iso8859-6", 6},
    {"iso88596", 6},
    {"iso_8859-6", 6},
    {"iso_8859-6:1987", 6},
    {"csisolatingreek", 7},
    {"ecma-118", 7},
    {"elot_928", 7},
    {"greek", 7},
    {"greek8", 7},
    {"iso-8859-7", 7},
    {"iso-ir-126", 7},
    {"iso8859-7", 7},
    {"iso88597", 7},
    {"iso_8859-7", 7},
    {"iso_8859-7:1987", 7},
    {"sun_eu_greek", 7},
    {"csiso88598e", 8},
    {"csisolatinhebrew", 8},
    {"hebrew", 8},
    {"iso-8859-8", 8},
    {"iso-8859-8-e", 8},
    {"iso-ir-138", 8},
    {"iso8859-8", 8},
    {"iso88598", 8},
    {"iso_8859-8", 8},
    {"iso_8859-8:1988", 8},
    {"visual", 8},
    {"csiso88598i", 9},
    {"iso-8859-8-i", 9},
    {"logical", 9},
    {"csisolatin6", 10},
    {"iso-8859-10", 10},
    {"iso-ir-157", 10},
    {"iso8859-10", 10},
    {"iso885910", 10},
    {"l6", 10},
    {"latin6", 10},
    {"iso-8859-13", 11},
    {"iso8859-13", 11},
    {"iso885913", 11},
    {"iso-8859-14", 12},
    {"iso8859-14", 12},
    {"iso885914", 12},
    {"csisolatin9", 13},
    {"iso-8859-15", 13},
    {"iso8859-15", 13},
    {"iso885915", 13},
    {"iso_8859-15", 13},
    {"l9", 13},
    {"iso-8859-16", 14},
    {"cskoi8r", 15},
    {"koi", 15},
    {"koi8", 15},
    {"koi8-r", 15},
    {"koi8_r", 15},
    {"koi8-ru", 16},
    {"koi8-u", 16},
    {"csmacintosh", 17},
    {"mac", 17},
    {"macintosh", 17},
    {"x-mac-roman", 17},
    {"dos-874", 18},
    {"iso-8859-11", 18},
    {"iso8859-11", 18},
    {"iso885911", 18},
    {"tis-620", 18},
    {"windows-874", 18},
    {"cp1250", 19},
    {"windows-1250", 19},
    {"x-cp1250", 19},
    {"cp1251", 20},
    {"windows-1251", 20},
    {"x-cp1251", 20},
    {"ansi_x3.4-1968", 21},
    {"ascii", 21},
    {"cp1252", 21},
    {"cp819", 21},
    {"csisolatin1", 21},
    {"ibm819", 21},
    {"iso-8859-1", 21},
    {"iso-ir-100", 21},
    {"iso8859-1", 21},
    {"iso88591", 21},
    {"iso_8859-1", 21},
    {"iso_8859-1:1987", 21},
    {"l1", 21},
    {"latin1", 21},
    {"us-ascii", 21},
    {"windows-1252", 21},
    {"x-cp1252", 21},
    {"cp1253", 22},
    {"windows-1253", 22},
    {"x-cp1253", 22},
    {"cp1254", 23},
    {"csisolatin5", 23},
    {"iso-8859-9", 23},
    {"iso-ir-148", 23},
    {"iso8859-9", 23},
    {"iso88599", 23},
    {"iso_8859-9", 23},
    {"iso_8859-9:1989", 23},
    {"l5", 23},
    {"latin5", 23},
    {"windows-1254", 23},
    {"x-cp1254", 23},
    {"cp1255", 24},
    {"windows-1255", 24},
    {"x-cp1255", 24},
    {"cp1256", 25},
    {"windows-1256", 25},
    {"x-cp1256", 25},
    {"cp1257", 26},
    {"windows-1257", 26},
    {"x-cp1257", 26},
    {"cp1258", 27},
    {"windows-1258", 27},
    {"x-cp1258", 27},
    {"x-mac-cyrillic", 28},
    {"x-mac-ukrainian", 28},
    {"chinese", 29},
    {"csgb2312", 29},
    {"csiso58gb231280", 29},
    {"gb2312", 29},
    {"gb_2312", 29},
    {"gb_2312-80", 29},
    {"gbk", 29},
    {"iso-ir-58", 29},
    {"x-gbk", 29},
    {"gb18030", 30},
    {"big5", 31},
    {"big5-hkscs", 31},
    {"cn-big5", 31},
    {"csbig5", 31},
    {"x-x-big5", 31},
    {"cseucpkdfmtjapanese", 32},
    {"euc-jp", 32},
    {"x-euc-jp", 32},
    {"csiso2022jp", 33},
    {"iso-2022-jp", 33},
    {"csshiftjis", 34},
    {"ms932", 34},
    {"ms_kanji", 34},
    {"shift-jis", 34},
    {"shift_jis", 34},
    {"sjis", 34},
    {"windows-31j", 34},
    {"x-sjis", 34},
    {"cseuckr", 35},
    {"csksc56011987", 35},
    {"euc-kr", 35},
    {"iso-ir-149", 35},
    {"korean", 35},
    {"ks_c_5601-1987", 35},
    {"ks_c_5601-1989", 35},
    {"ksc5601", 35},
    {"ksc_5601", 35},
    {"windows-949", 35},
    {"csiso2022kr", 36},
    {"hz-gb-2312", 36},
    {"iso-2022-cn", 36},
    {"iso-2022-cn-ext", 36},
    {"iso-2022-kr", 36},
    {"replacement", 36},
    {"unicodefffe", 37},
    {"utf-16be", 37},
    {"csunicode", 38},
    {"iso-10646-ucs-2", 38},
    {"ucs-2", 38},
    {"unicode", 38},
    {"unicodefeff", 38},
    {"utf-16", 38},
    {"utf-16le", 38},
    {"x-user-defined", 39},
};

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::lower(a[i]) != lower[i]) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
  const auto cp = static_cast<std::uint32_t>(code_point);
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | cp >> 12);
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// The standard's UTF-8 decoder: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (needed == 0) {
      if (byte <= 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1Fu;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0Fu;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07u;
      } else {
        append_utf8(out, kReplacementCharacter);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence ends before this byte, which starts over on its own.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out, kReplacementCharacter);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = code_point << 6 | (byte & 0x3Fu);
    if (++seen == needed) {
      append_utf8(out, code_point);
      code_point = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) append_utf8(out, kReplacementCharacter);
  return out;
}

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  char16_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned>(bytes[i]);
    const auto second = static_cast<unsigned>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
    if (lead_surrogate != 0) {
      const char16_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t{lead} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
        continue;
      }
      append_utf8(out, kReplacementCharacter);  // the unpaired lead; `unit` stands on its own
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, unit);
    }
  }
  // An odd last byte and an unpaired lead at the end make one U+FFFD together.
  if (lead_surrogate != 0 || i < bytes.size()) append_utf8(out, kReplacementCharacter);
  return out;
}

std::string decode_iso_8859_16(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kIso885916HighHalf[byte - 0x80]});
  }
  return out;
}

std::string decode_user_defined(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    append_utf8(out, byte < 0x80 ? char32_t{byte} : 0xF780 + char32_t{byte} - 0x80);
  }
  return out;
}

// ICU's own substitution writes U+001A for some single-byte converters; the web wants U+FFFD.
void substitute_replacement_character(const void* /*context*/, UConverterToUnicodeArgs* args,
                                      const char* /*code_units*/, int32_t /*length*/,
                                      UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *error = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

[[noreturn]] void icu_failed(std::string_view what, UErrorCode error) {
  std::fprintf(stderr, "kelo: ICU %.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
               u_errorName(error));
  std::abort();
}

std::string decode_icu(std::span<const std::uint8_t> bytes, std::string_view converter_name) {
  UErrorCode error = U_ZERO_ERROR;
  // Names come from the table above, which a test opens one by one: a failure is a broken build.
  const ConverterPtr converter(ucnv_open(std::string(converter_name).c_str(), &error));
  if (U_FAILURE(error)) icu_failed("ucnv_open", error);
  ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr, nullptr,
                      &error);
  if (U_FAILURE(error)) icu_failed("ucnv_setToUCallBack", error);

  std::string out;
  std::vector<UChar> units(4096);
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* const source_end = source + bytes.size();
  char16_t pending_lead = 0;  // a lead surrogate whose trail is in the next chunk
  for (;;) {
    UChar* target = units.data();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, source_end,
                   nullptr, true, &error);
    if (U_FAILURE(error) && error != U_BUFFER_OVERFLOW_ERROR) icu_failed("ucnv_toUnicode", error);
    for (const UChar* unit = units.data(); unit != target; ++unit) {
      const char16_t u = *unit;
      if (pending_lead != 0) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
          append_utf8(out,
                      0x10000 + ((char32_t{pending_lead} - 0xD800) << 10) + (char32_t{u} - 0xDC00));
          pending_lead = 0;
          continue;
        }
        append_utf8(out, kReplacementCharacter);
        pending_lead = 0;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        pending_lead = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        append_utf8(out, kReplacementCharacter);
      } else {
        append_utf8(out, u);
      }
    }
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
  }
  if (pending_lead != 0) append_utf8(out, kReplacementCharacter);
  return out;
}

}  // namespace

const Encoding* lookup(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  for (const Label& entry : kLabels) {
    if (equals_ascii_case_insensitive(label, entry.label)) return &kEncodings[entry.encoding];
  }
  return nullptr;
}

const Encoding& utf8() {
  return kEncodings[0];
}

std::string decode(std::span<const std::uint8_t> bytes, const Encoding& fallback) {
  const Encoding* encoding = &fallback;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = &kEncodings[0];
    bytes = bytes.subspan(3);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    encoding = &kEncodings[37];
    bytes = bytes.subspan(2);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    encoding = &kEncodings[38];
    bytes = bytes.subspan(2);
  }
  switch (encoding->decoder) {
    case Decoder::kUtf8:
      return decode_utf8(bytes);
    case Decoder::kUtf16Le:
      return decode_utf16(bytes, false);
    case Decoder::kUtf16Be:
      return decode_utf16(bytes, true);
    case Decoder::kIcu:
      return decode_icu(bytes, encoding->icu_converter);
    case Decoder::kIso885916:
      return decode_iso_8859_16(bytes);
    case Decoder::kUserDefined:
      return decode_user_defined(bytes);
    case Decoder::kReplacement:
      return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  }
  return decode_utf8(bytes);
}

std::string decode_with_label(std::span<const std::uint8_t> bytes, std::string_view label) {
  const Encoding* encoding = lookup(label);
  return decode(bytes, encoding != nullptr ? *encoding : utf8());
}

}  // namespace kelo::net::encoding
