#include "secure_store/credential_store.hpp"

#include <optional>

#include "secure_store/utf16.hpp"

namespace kelo::credential {
namespace {

std::optional<Error> check_target_name(std::string_view target_name) {
  if (target_name.empty() || utf16::length(target_name) > kMaxTargetNameLength) {
    return Error::kInvalidParameter;
  }
  return std::nullopt;
}

std::optional<Error> check_for_write(const Credential& credential) {
  if (credential.flags != 0) return Error::kInvalidFlags;
  if (credential.type != kTypeGeneric) return Error::kInvalidParameter;
  if (const auto error = check_target_name(credential.target_name)) return error;
  if (credential.persist != Persist::kSession && credential.persist != Persist::kLocalMachine &&
      credential.persist != Persist::kEnterprise) {
    return Error::kInvalidParameter;
  }
  if (credential.blob.size() > kMaxBlobBytes) return Error::kInvalidParameter;
  if (utf16::length(credential.comment) > kMaxStringLength ||
      utf16::length(credential.target_alias) > kMaxStringLength) {
    return Error::kInvalidParameter;
  }
  if (utf16::length(credential.user_name) > kMaxUserNameLength) return Error::kBadUsername;
  return std::nullopt;
}

}  // namespace

Outcome<Credential> CredentialStore::read(std::string_view target_name) {
  if (const auto error = check_target_name(target_name)) return *error;
  return do_read(target_name);
}

Outcome<Done> CredentialStore::write(const Credential& credential) {
  if (const auto error = check_for_write(credential)) return *error;
  return do_write(credential);
}

Outcome<Done> CredentialStore::remove(std::string_view target_name) {
  if (const auto error = check_target_name(target_name)) return *error;
  return do_remove(target_name);
}

}  // namespace kelo::credential
