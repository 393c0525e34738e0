/*
 * Implements the in-memory test store: one mutex guards the map of entries, the three optional
 * injected errors and the call counter. The do_ methods are what the layer calls after its own
 * checks; each counts itself before looking at its injected error, so a refused call still counts
 * as a backend call. put and find go around the layer and leave the counter unchanged.
 */
#include "memory_credential_store.hpp"

#include <utility>

namespace kelo::credential {

void MemoryCredentialStore::fail_reads(std::optional<Error> error) {
  const std::lock_guard lock(mutex_);
  read_error_ = error;
}

void MemoryCredentialStore::fail_writes(std::optional<Error> error) {
  const std::lock_guard lock(mutex_);
  write_error_ = error;
}

void MemoryCredentialStore::fail_removals(std::optional<Error> error) {
  const std::lock_guard lock(mutex_);
  remove_error_ = error;
}

void MemoryCredentialStore::put(Credential credential) {
  const std::lock_guard lock(mutex_);
  // The key is copied out first so it is not read from the credential that the same call moves
  // into the map.
  std::string target = credential.target_name;
  entries_.insert_or_assign(std::move(target), std::move(credential));
}

std::optional<Credential> MemoryCredentialStore::find(std::string_view target_name) const {
  const std::lock_guard lock(mutex_);
  const auto entry = entries_.find(target_name);
  if (entry == entries_.end()) return std::nullopt;
  // Returns a copy, so tests keep the value after the lock is released.
  return entry->second;
}

std::size_t MemoryCredentialStore::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t MemoryCredentialStore::backend_calls() const {
  const std::lock_guard lock(mutex_);
  return backend_calls_;
}

Outcome<Credential> MemoryCredentialStore::do_read(std::string_view target_name) {
  const std::lock_guard lock(mutex_);
  // Counted before the injected error is checked, so a failing call still counts as reaching the
  // backend.
  ++backend_calls_;
  if (read_error_) return *read_error_;
  const auto entry = entries_.find(target_name);
  // An absent target is reported as kNotFound; do_remove answers the same way.
  if (entry == entries_.end()) return Error::kNotFound;
  return entry->second;
}

Outcome<Done> MemoryCredentialStore::do_write(const Credential& credential) {
  const std::lock_guard lock(mutex_);
  ++backend_calls_;
  if (write_error_) return *write_error_;
  // Replaces any entry under the same target, so a second write still leaves one entry.
  entries_.insert_or_assign(credential.target_name, credential);
  return Done{};
}

Outcome<Done> MemoryCredentialStore::do_remove(std::string_view target_name) {
  const std::lock_guard lock(mutex_);
  ++backend_calls_;
  if (remove_error_) return *remove_error_;
  const auto entry = entries_.find(target_name);
  if (entry == entries_.end()) return Error::kNotFound;
  entries_.erase(entry);
  return Done{};
}

}  // namespace kelo::credential
