#include "updater/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sodium.h>

#include "base64.hpp"

namespace kelo::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file: "\n" ends a line (a "\r" before it is dropped); one final
// newline is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<Bytes> decode_line(std::string_view line, std::size_t size, std::string_view what) {
  Result<Bytes> bytes = base64::decode(line);
  if (!bytes) return Failure{std::string(what) + " is not Base64 (" + bytes.failure() + ")"};
  if (bytes.value().size() != size) {
    return Failure{std::string(what) + " has " + std::to_string(bytes.value().size()) +
                   " bytes, not " + std::to_string(size)};
  }
  return bytes;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string text;
  char digits[3];
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(id[i]));
    text += digits;
  }
  return text;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text) {
  const std::vector<std::string_view> lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return Failure{"a public key is an untrusted comment line and a key line"};
  }
  Result<Bytes> bytes = decode_line(lines[1], 42, "the key line");
  if (!bytes) return std::move(bytes).take_failure();
  const Bytes& raw = bytes.value();
  if (raw[0] != 'E' || raw[1] != 'd') return Failure{"the key is not an Ed25519 minisign key"};
  MinisignPublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text) {
  Result<Bytes> file = base64::decode(base64_text);
  if (!file) return Failure{"the public key setting is not Base64 (" + file.failure() + ")"};
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(file.value().data()), file.value().size()));
}

std::optional<Failure> verify_minisign(const MinisignPublicKey& key,
                                       std::string_view signature_file_text,
                                       std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return Failure{"the signature library cannot start"};
  const std::vector<std::string_view> lines = lines_of(signature_file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Failure{
        "a signature is an untrusted comment, a signature line, a trusted comment and a global "
        "signature line"};
  }
  Result<Bytes> line = decode_line(lines[1], 74, "the signature line");
  if (!line) return std::move(line).take_failure();
  const Bytes& signature_line = line.value();
  const bool prehashed = signature_line[0] == 'E' && signature_line[1] == 'D';
  const bool pure = signature_line[0] == 'E' && signature_line[1] == 'd';
  if (!prehashed && !pure) return Failure{"the signature algorithm is not Ed or ED"};
  KeyId signer{};
  std::copy_n(signature_line.begin() + 2, 8, signer.begin());
  if (signer != key.key_id) {
    return Failure{"signed with key " + key_id_text(signer) + ", not with the trusted key " +
                   key_id_text(key.key_id)};
  }
  const std::uint8_t* signature = signature_line.data() + 10;

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (crypto_sign_verify_detached(signature, signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0) {
    return Failure{"the signature does not match the file"};
  }

  Result<Bytes> global = decode_line(lines[3], 64, "the global signature line");
  if (!global) return std::move(global).take_failure();
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  Bytes covered(signature, signature + 64);
  covered.insert(covered.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global.value().data(), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return Failure{"the trusted comment's signature does not match"};
  }
  return std::nullopt;
}

}  // namespace kelo::updater
