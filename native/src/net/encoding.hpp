#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The encodings of the WHATWG Encoding Standard: its label table and decoders that never fail.
// UTF-8 and UTF-16 are decoded here; the legacy encodings go through ICU's converters, looked up
// by our own label table (ICU's aliases differ: to ICU "latin1" is ISO-8859-1, to the web it is
// windows-1252).
namespace kelo::net::encoding {

enum class Decoder {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kIcu,          // a legacy encoding, by its ICU converter name
  kIso885916,    // not in Debian's ICU data: a table of our own
  kUserDefined,  // x-user-defined: 0x80-0xFF map to U+F780-U+F7FF
  kReplacement,  // encodings the web refuses to decode: any input is one U+FFFD
};

struct Encoding {
  std::string_view name;  // the standard's name, e.g. "windows-1252"
  Decoder decoder;
  std::string_view icu_converter;  // only for Decoder::kIcu
};

// The encoding a label names: ASCII case-insensitive, surrounding ASCII white space ignored.
// nullptr for a label the standard does not know.
const Encoding* lookup(std::string_view label);

const Encoding& utf8();

// Decodes to UTF-8. A byte-order mark (EF BB BF, FF FE, FE FF) overrides `fallback` and is
// removed; every malformed sequence becomes U+FFFD.
std::string decode(std::span<const std::uint8_t> bytes, const Encoding& fallback);

// Decodes an HTTP body whose Content-Type named `label` (empty when it named none); an unknown
// label means UTF-8.
std::string decode_with_label(std::span<const std::uint8_t> bytes, std::string_view label);

}  // namespace kelo::net::encoding
