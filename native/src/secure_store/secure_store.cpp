/*
 * Implements the three secure-store commands on top of a CredentialStore. Each key is stored as
 * one generic credential: its target name is the key, a "." and the application identifier, its
 * user name is the key, and its blob is the value in UTF-16LE. The prepare_* functions parse the
 * payload into either an immediate reply or a CredentialCall. run dispatches to the *_blocking
 * functions, which turn store errors into failure texts. A missing entry is answered as null on
 * get and as success on delete.
 */
#include "secure_store/secure_store.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "command/arguments.hpp"
#include "secure_store/utf16.hpp"

#ifndef KELO_VERSION
#error "KELO_VERSION must name the product version"
#endif

namespace kelo::secure_store {
namespace {

using credential::Done;
using credential::Error;

// Written with every entry and never read back; it tells a person looking at the store who wrote
// the entry.
constexpr std::string_view kComment = "kelo chat secure store " KELO_VERSION;

// The ranges are tested explicitly, so only ASCII passes and the result does not depend on the
// locale; for example, "a b" fails on the space.
bool is_key_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

Failure credential_failure(Operation operation, Error error) {
  return Failure{text::credential_failure(operation, error)};
}

// Reads `key` and checks it: the argument texts first, then the key rule.
Result<std::string> read_key(const Arguments& arguments) {
  // An argument failure is passed on unchanged; the key rule is applied only to a key that was
  // read.
  Result<std::string> key = arguments.read_string("key");
  if (key && !is_valid_key(key.value())) return Failure{std::string(text::kInvalidKey)};
  return key;
}

// Set and delete have no result to give, so success is answered as JSON null.
CommandReply reply_to_done(Result<std::monostate> done) {
  if (!done) return CommandReply::failure(std::move(done).take_failure());
  return CommandReply::null();
}

}  // namespace

// The length is in bytes, which equals characters here because only ASCII is accepted. An empty
// key and a key of 129 characters are both rejected.
bool is_valid_key(std::string_view key) {
  return !key.empty() && key.size() <= kMaxKeyLength &&
         std::all_of(key.begin(), key.end(), is_key_character);
}

credential::Credential secure_entry(std::string_view key, const SecureEntries& entries) {
  credential::Credential entry;
  entry.type = credential::kTypeGeneric;
  entry.flags = 0;
  // Example: key "token" with identifier "id" gives "token.id". Because the identifier is fixed,
  // distinct keys always give distinct target names.
  entry.target_name = std::string(key) + "." + entries.application_identifier();
  entry.user_name = std::string(key);
  entry.comment = std::string(kComment);
  entry.target_alias.clear();
  entry.persist = credential::Persist::kEnterprise;
  return entry;
}

Result<std::optional<SecretText>> secure_get_blocking(std::string_view key,
                                                      const SecureEntries& entries) {
  const credential::Credential entry = secure_entry(key, entries);
  credential::Outcome<credential::Credential> read = entries.store().read(entry.target_name);
  if (const Error* error = std::get_if<Error>(&read)) {
    // A missing entry is not a failure: it becomes an empty optional, which run answers as null.
    if (*error == Error::kNotFound) return std::optional<SecretText>();
    return credential_failure(Operation::kGet, *error);
  }
  // The blob is cleared with the credential when `read` goes out of scope.
  std::optional<SecretText> value = utf16::decode_le(std::get<credential::Credential>(read).blob);
  // A blob that utf16::decode_le rejects is reported with its own text, not as a store error.
  if (!value) return Failure{std::string(text::kNotDecodable)};
  return value;
}

Result<std::monostate> secure_set_blocking(std::string_view key, std::string_view value,
                                           const SecureEntries& entries) {
  credential::Credential entry = secure_entry(key, entries);
  // Checked before the store is asked, so that the text names the limit rather than the store's
  // refusal.
  if (2 * utf16::length(value) > credential::kMaxBlobBytes) return Failure{text::value_too_long()};
  entry.blob = utf16::encode_le(value);
  const credential::Outcome<Done> written = entries.store().write(entry);
  if (const Error* error = std::get_if<Error>(&written)) {
    return credential_failure(Operation::kSet, *error);
  }
  return std::monostate{};
}

Result<std::monostate> secure_delete_blocking(std::string_view key, const SecureEntries& entries) {
  const credential::Credential entry = secure_entry(key, entries);
  const credential::Outcome<Done> removed = entries.store().remove(entry.target_name);
  if (const Error* error = std::get_if<Error>(&removed)) {
    // Deleting a key that has no entry succeeds, so repeating a delete gives the same answer.
    if (*error == Error::kNotFound) return std::monostate{};
    return credential_failure(Operation::kDelete, *error);
  }
  return std::monostate{};
}

// The call is rvalue-qualified and consumes the object; value_ goes with it when the call is
// destroyed.
CommandReply CredentialCall::run() && {
  switch (operation_) {
    case Operation::kGet: {
      Result<std::optional<SecretText>> value = secure_get_blocking(key_, *entries_);
      if (!value) return CommandReply::failure(std::move(value).take_failure());
      if (!value.value()) return CommandReply::null();
      // The stored text is answered as a JSON string.
      return CommandReply::json(nlohmann::json(value.value()->str()));
    }
    case Operation::kSet:
      return reply_to_done(secure_set_blocking(key_, value_.str(), *entries_));
    case Operation::kDelete:
      return reply_to_done(secure_delete_blocking(key_, *entries_));
  }
  // Reached only when operation_ holds a value outside the listed enumerators.
  return CommandReply::failure("unknown secure-store operation");
}

PreparedCommand prepare_secure_get(const Payload& payload, const SecureEntries& entries) {
  const Arguments arguments(kGetCommand, payload);
  Result<std::string> key = read_key(arguments);
  if (!key) return CommandReply::failure(std::move(key).take_failure());
  // Get and delete carry no value, so an empty SecretText fills the slot.
  return CredentialCall(Operation::kGet, std::move(key).value(), SecretText(), entries);
}

PreparedCommand prepare_secure_set(const Payload& payload, const SecureEntries& entries) {
  const Arguments arguments(kSetCommand, payload);
  // Both arguments are read before the key rule applies: a missing value is reported even for a
  // key that would fail.
  Result<std::string> key = arguments.read_string("key");
  if (!key) return CommandReply::failure(std::move(key).take_failure());
  Result<std::string> value = arguments.read_string("value");
  if (!value) return CommandReply::failure(std::move(value).take_failure());
  // The value is wrapped in SecretText before the key check, so the early return below also
  // releases it through SecretText.
  SecretText secret(std::move(value).value());
  if (!is_valid_key(key.value())) return CommandReply::failure(std::string(text::kInvalidKey));
  return CredentialCall(Operation::kSet, std::move(key).value(), std::move(secret), entries);
}

PreparedCommand prepare_secure_delete(const Payload& payload, const SecureEntries& entries) {
  const Arguments arguments(kDeleteCommand, payload);
  Result<std::string> key = read_key(arguments);
  if (!key) return CommandReply::failure(std::move(key).take_failure());
  return CredentialCall(Operation::kDelete, std::move(key).value(), SecretText(), entries);
}

namespace {

CommandReply run_prepared(PreparedCommand prepared) {
  // A CredentialCall runs right here on the calling thread and blocks; otherwise the reply made
  // during preparation is returned as it is.
  if (CredentialCall* call = std::get_if<CredentialCall>(&prepared)) return std::move(*call).run();
  return std::get<CommandReply>(std::move(prepared));
}

}  // namespace

// Runs both steps in one go, so the caller must already be on the pool for blocking work.
CommandReply secure_get(const Payload& payload, const SecureEntries& entries) {
  return run_prepared(prepare_secure_get(payload, entries));
}

CommandReply secure_set(const Payload& payload, const SecureEntries& entries) {
  return run_prepared(prepare_secure_set(payload, entries));
}

// An invalid key never reaches the store; the failure reply from preparation is returned instead.
CommandReply secure_delete(const Payload& payload, const SecureEntries& entries) {
  return run_prepared(prepare_secure_delete(payload, entries));
}

}  // namespace kelo::secure_store
