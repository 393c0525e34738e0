#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command/payload.hpp"
#include "command/reply.hpp"
#include "result.hpp"
#include "secure_store/credential_store.hpp"
#include "secure_store/texts.hpp"
#include "secure_store/zeroing.hpp"

// The commands `secure_get`, `secure_set` and `secure_delete`: the page's few long-lived secrets,
// one generic credential per key.
//
// How the command table runs them. Each command has two steps:
//   1. prepare_secure_*: reads the arguments and checks the key. Cheap and never touches the
//      store; it may run anywhere (on the command's task).
//   2. CredentialCall::run: the one credential call, which blocks (D-Bus round trips, perhaps an
//      unlock prompt). The table must run it on the runtime's pool for blocking work, never on
//      the user-interface thread or an asynchronous worker, and answer with its reply.
// secure_get/secure_set/secure_delete do both steps in one blocking call, for callers that post
// the whole body to the pool. Nothing is kept between calls and no lock is held during a
// credential call, so calls for different keys, or for the same key, may run at the same time and
// finish in any order; the page orders the calls where the order matters.
namespace kelo::secure_store {

inline constexpr std::string_view kGetCommand = "secure_get";
inline constexpr std::string_view kSetCommand = "secure_set";
inline constexpr std::string_view kDeleteCommand = "secure_delete";

inline constexpr std::size_t kMaxKeyLength = 128;

// Where the entries live: the credential store and the application identifier that names them.
// Both are fixed for the life of the process.
class SecureEntries {
 public:
  // `store` must outlive this object and every call prepared with it.
  SecureEntries(credential::CredentialStore& store, std::string application_identifier)
      : store_(store), application_identifier_(std::move(application_identifier)) {}

  credential::CredentialStore& store() const { return store_; }
  const std::string& application_identifier() const { return application_identifier_; }

 private:
  credential::CredentialStore& store_;
  std::string application_identifier_;
};

// 1 to 128 characters, each an ASCII letter, a digit, ".", "_" or "-".
bool is_valid_key(std::string_view key);

// The credential that holds the entry for `key`, with an empty blob: target name key + "." +
// identifier, user name key, enterprise persistence, a fixed comment.
credential::Credential secure_entry(std::string_view key, const SecureEntries& entries);

// The blocking operations behind the commands, for a key that passed is_valid_key. Failures are
// the answer texts.
Result<std::optional<SecretText>> secure_get_blocking(std::string_view key,
                                                      const SecureEntries& entries);
Result<std::monostate> secure_set_blocking(std::string_view key, std::string_view value,
                                           const SecureEntries& entries);
Result<std::monostate> secure_delete_blocking(std::string_view key, const SecureEntries& entries);

// One prepared credential call (step 2 above). Move-only; it holds the key and, for secure_set,
// the value, which is cleared when the call is destroyed.
class CredentialCall {
 public:
  CredentialCall(Operation operation, std::string key, SecretText value,
                 const SecureEntries& entries)
      : operation_(operation), key_(std::move(key)), value_(std::move(value)), entries_(&entries) {}

  // Blocks: run on the pool for blocking work. Answers the stored string or null (get), null
  // (set, delete), or the failure text.
  CommandReply run() &&;

 private:
  Operation operation_;
  std::string key_;
  SecretText value_;
  const SecureEntries* entries_;
};

// Either the reply already (an argument failure or "invalid key") or the call that gives it.
using PreparedCommand = std::variant<CommandReply, CredentialCall>;

PreparedCommand prepare_secure_get(const Payload& payload, const SecureEntries& entries);
PreparedCommand prepare_secure_set(const Payload& payload, const SecureEntries& entries);
PreparedCommand prepare_secure_delete(const Payload& payload, const SecureEntries& entries);

// Both steps in one call; blocks, like CredentialCall::run.
CommandReply secure_get(const Payload& payload, const SecureEntries& entries);
CommandReply secure_set(const Payload& payload, const SecureEntries& entries);
CommandReply secure_delete(const Payload& payload, const SecureEntries& entries);

}  // namespace kelo::secure_store
