#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "secure_store/zeroing.hpp"

// A store of generic credentials with the contract of the Windows Credential Manager
// (CredReadW, CredWriteW, CredDeleteW for CRED_TYPE_GENERIC): one credential per target name,
// failures as Windows error codes. Backends: the Secret Service on Linux (secret_service_store),
// an in-memory one in the tests.
namespace kelo::credential {

// Windows error codes that this layer gives. Backends map their own failures onto them.
enum class Error : std::uint32_t {
  kInvalidParameter = 87,      // ERROR_INVALID_PARAMETER: a field outside the limits below
  kInvalidFlags = 1004,        // ERROR_INVALID_FLAGS: flags other than 0
  kNotFound = 1168,            // ERROR_NOT_FOUND: no credential with this target name
  kNoSuchLogonSession = 1312,  // ERROR_NO_SUCH_LOGON_SESSION: the store cannot be reached
  kInternalError = 1359,       // ERROR_INTERNAL_ERROR: the store failed in any other way
  kBadUsername = 2202,         // ERROR_BAD_USERNAME: user name too long
};

inline constexpr std::uint32_t kTypeGeneric = 1;  // CRED_TYPE_GENERIC

// CRED_PERSIST_*: how long and where Windows keeps a credential. Backends without such a notion
// keep every credential as long as their store keeps it.
enum class Persist : std::uint32_t { kSession = 1, kLocalMachine = 2, kEnterprise = 3 };

// Limits of CredWriteW, in UTF-16 code units (text) or bytes (blob).
inline constexpr std::size_t kMaxBlobBytes = 2560;          // CRED_MAX_CREDENTIAL_BLOB_SIZE
inline constexpr std::size_t kMaxTargetNameLength = 32767;  // CRED_MAX_GENERIC_TARGET_NAME_LENGTH
inline constexpr std::size_t kMaxUserNameLength = 513;      // CRED_MAX_USERNAME_LENGTH
inline constexpr std::size_t kMaxStringLength = 256;        // CRED_MAX_STRING_LENGTH

// One generic credential. Text fields are UTF-8 here; Windows takes them as UTF-16.
struct Credential {
  std::uint32_t type = kTypeGeneric;
  std::uint32_t flags = 0;
  std::string target_name;
  std::string user_name;
  std::string comment;  // never read back by this program
  std::string target_alias;
  Persist persist = Persist::kEnterprise;
  SecretBytes blob;  // the secret itself
};

template <class T>
using Outcome = std::variant<T, Error>;

struct Done {};

// Checks against the limits first, as Windows does, and only then asks the backend. Every method
// may block (D-Bus round trips, an unlock prompt): call them off the user-interface thread.
// Implementations are safe to call from several threads at once.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // CredReadW(target, CRED_TYPE_GENERIC, 0).
  Outcome<Credential> read(std::string_view target_name);
  // CredWriteW(credential, 0): creates the credential or replaces the one with the same target
  // name as a whole.
  Outcome<Done> write(const Credential& credential);
  // CredDeleteW(target, CRED_TYPE_GENERIC, 0).
  Outcome<Done> remove(std::string_view target_name);

 protected:
  CredentialStore() = default;
  CredentialStore(const CredentialStore&) = default;
  CredentialStore& operator=(const CredentialStore&) = default;

 private:
  // Called with arguments that passed the limits.
  virtual Outcome<Credential> do_read(std::string_view target_name) = 0;
  virtual Outcome<Done> do_write(const Credential& credential) = 0;
  virtual Outcome<Done> do_remove(std::string_view target_name) = 0;
};

}  // namespace kelo::credential
