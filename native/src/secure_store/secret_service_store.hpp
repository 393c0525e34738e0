#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "secure_store/credential_store.hpp"

// The credential store on Linux: the freedesktop Secret Service (GNOME Keyring, KWallet and the
// like) through libsecret.
//
// Layout, fixed so that every build finds the entries of the ones before it:
// - schema "chat.kelo.app.Credential" (libsecret adds it as the attribute xdg:schema);
// - two string attributes and nothing else: "target" (the credential's target name) and "user"
//   (its user name); no version, comment or other attribute that could split one entry in two;
// - the secret: the blob's bytes as they are, content type "application/octet-stream";
// - the label: the target name (shown by keyring managers; never read back).
// An entry is found by its target alone. A write replaces the item with the same target and user
// and then removes any other item with the same target, so one item per target remains. The
// comment, target alias and persistence of a credential are not stored: the collection decides
// how long entries live.
//
// Failures of the Secret Service become the Windows error codes of the credential layer (see
// native/docs/secure-store.md): a missing bus, a missing or unresponsive service, a locked
// collection that stays locked and a missing collection on write are ERROR_NO_SUCH_LOGON_SESSION;
// nothing is ever kept anywhere else.
namespace kelo::credential {

inline constexpr std::string_view kSecretSchemaName = "chat.kelo.app.Credential";

struct SecretServiceOptions {
  // The alias of the collection that holds the entries: "default" (the user's login keyring) in
  // normal use; "session" (kept in memory until the keyring daemon ends) for tests, since a
  // headless keyring daemon has no default collection unless one is unlocked for it.
  std::string collection = "default";
  // The longest one credential call may take, an unlock prompt included; then it is cancelled
  // and fails as an unreachable store.
  std::chrono::milliseconds call_limit{120'000};
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretServiceOptions options) : options_(std::move(options)) {}

 private:
  Outcome<Credential> do_read(std::string_view target_name) override;
  Outcome<Done> do_write(const Credential& credential) override;
  Outcome<Done> do_remove(std::string_view target_name) override;

  SecretServiceOptions options_;
};

}  // namespace kelo::credential
