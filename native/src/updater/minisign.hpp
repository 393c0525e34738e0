#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

// Minisign signatures (Ed25519 over libsodium). A public-key file is an "untrusted comment: "
// line and the Base64 of "Ed", the 8-byte key id and the 32-byte key. A signature file is an
// "untrusted comment: " line, the Base64 of the algorithm ("Ed": the file itself is signed; "ED":
// its BLAKE2b-512 hash is), the key id and the 64-byte signature, a "trusted comment: " line, and
// the Base64 of the global signature over the signature and the trusted comment's text.
namespace kelo::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key id as minisign prints it: the 8 bytes as a little-endian number, 16 upper-case hex
// digits.
std::string key_id_text(const KeyId& id);

// `file_text` is the public-key file's text itself.
Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text);
// `base64_text` is the standard Base64 of a whole public-key file (the updater's setting).
Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text);

// Checks `signature_file_text` (a whole signature file) for `message`: the key id, the signature
// and the global signature of the trusted comment. nullopt: good; otherwise what is wrong.
std::optional<Failure> verify_minisign(const MinisignPublicKey& key,
                                       std::string_view signature_file_text,
                                       std::span<const std::uint8_t> message);

}  // namespace kelo::updater
