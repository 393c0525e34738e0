#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "secure_store/credential_store.hpp"

namespace kelo::credential {

// A credential store in memory, for tests: the layer's contract without any platform store,
// with failures to order and a way in for "another program".
class MemoryCredentialStore final : public CredentialStore {
 public:
  // Every later call of that kind fails with `error` (nothing to clear it: nullopt).
  void fail_reads(std::optional<Error> error);
  void fail_writes(std::optional<Error> error);
  void fail_removals(std::optional<Error> error);

  // Stores a credential as another program might, past the layer's checks.
  void put(Credential credential);
  // A copy of the stored credential, for the tests to read.
  std::optional<Credential> find(std::string_view target_name) const;
  std::size_t size() const;
  // How many calls reached the backend (after the layer's checks).
  std::size_t backend_calls() const;

 private:
  Outcome<Credential> do_read(std::string_view target_name) override;
  Outcome<Done> do_write(const Credential& credential) override;
  Outcome<Done> do_remove(std::string_view target_name) override;

  mutable std::mutex mutex_;
  std::map<std::string, Credential, std::less<>> entries_;
  std::optional<Error> read_error_;
  std::optional<Error> write_error_;
  std::optional<Error> remove_error_;
  std::size_t backend_calls_ = 0;
};

}  // namespace kelo::credential
