#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base64.hpp"
#include "bytes.hpp"

// Makes minisign keys and signature files with libsodium, the way the minisign tool writes them,
// so tests can sign what they serve and tamper with any part of it.
namespace kelo::updater::test_support {

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline std::string b64(std::span<const std::uint8_t> bytes) {
  return base64::encode(bytes);
}
inline std::string b64(std::string_view text) {
  return b64(bytes_of(text));
}

struct SignatureParts {
  std::string algorithm = "ED";  // "ED": BLAKE2b-512 prehashed; "Ed": the message itself
  std::string trusted_comment = "timestamp:1797370119\tfile:kelo-setup";
};

class TestKey {
 public:
  TestKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }

  std::string public_key_file() const {
    Bytes line = bytes_of("Ed");
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    return "untrusted comment: minisign public key\n" + b64(line) + "\n";
  }
  // The updater's setting: the Base64 of the whole public-key file.
  std::string setting() const { return b64(public_key_file()); }

  std::string sign(std::span<const std::uint8_t> message, const SignatureParts& parts = {}) const {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_bytes = message;
    if (parts.algorithm == "ED") {
      crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
      signed_bytes = digest;
    }
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, signed_bytes.data(), signed_bytes.size(),
                         secret_key_.data());
    Bytes line = bytes_of(parts.algorithm);
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    Bytes covered(signature.begin(), signature.end());
    covered.insert(covered.end(), parts.trusted_comment.begin(), parts.trusted_comment.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(),
                         secret_key_.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(line) +
           "\ntrusted comment: " + parts.trusted_comment + "\n" + b64(global) + "\n";
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace kelo::updater::test_support
