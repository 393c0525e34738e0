#include "secure_store/secret_service_store.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "secure_store/secret_service_errors.hpp"

namespace kelo::credential {
namespace {

// Owners of the C handles of GLib and libsecret.
struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  // libsecret keeps the secret in memory of its own, which it clears when it frees it.
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The items of a search, each holding its own reference.
class ItemList {
 public:
  explicit ItemList(GList* items) {
    for (GList* link = items; link != nullptr; link = link->next) {
      items_.emplace_back(static_cast<SecretItem*>(link->data));
    }
    g_list_free(items);  // the references now belong to items_
  }
  const std::vector<GObjectPtr<SecretItem>>& items() const { return items_; }

 private:
  std::vector<GObjectPtr<SecretItem>> items_;
};

const SecretSchema& schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema value{};
    value.name = kSecretSchemaName.data();
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return kSchema;
}

constexpr std::string_view kContentType = "application/octet-stream";

// Attributes for libsecret: names and values stay owned by the caller.
HashTablePtr attributes(const std::string& target_name, const std::string* user_name) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("target"),
                      const_cast<char*>(target_name.c_str()));
  if (user_name != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("user"),
                        const_cast<char*>(user_name->c_str()));
  }
  return table;
}

std::string attribute(SecretItem* item, const char* name) {
  const HashTablePtr table(secret_item_get_attributes(item));
  const auto* value = static_cast<const char*>(g_hash_table_lookup(table.get(), name));
  return value == nullptr ? std::string() : std::string(value);
}

// Cancels a call that takes longer than its limit. The watcher thread ends (and is joined) when
// the call is over.
class CallDeadline {
 public:
  CallDeadline(GCancellable* cancellable, std::chrono::milliseconds limit)
      : watcher_([cancellable, limit](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any woken;
          std::unique_lock lock(mutex);
          woken.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
        }) {}

 private:
  std::jthread watcher_;
};

// One credential call: a fresh connection to the service with its own session, so that calls on
// different threads share nothing but GLib's bus connection.
class Call {
 public:
  explicit Call(const SecretServiceOptions& options)
      : options_(options),
        cancellable_(g_cancellable_new()),
        deadline_(cancellable_.get(), options.call_limit) {}

  GCancellable* cancellable() const { return cancellable_.get(); }
  const std::string& alias() const { return options_.collection; }

  std::optional<Error> open_service() {
    GError* raw = nullptr;
    service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                            SECRET_SERVICE_OPEN_SESSION, cancellable(), &raw));
    if (service_ == nullptr) return fail(raw, Error::kNoSuchLogonSession);
    return std::nullopt;
  }

  // The configured collection, or null when no collection has that alias.
  std::optional<Error> find_collection() {
    GError* raw = nullptr;
    collection_.reset(secret_collection_for_alias_sync(
        service_.get(), alias().c_str(), SECRET_COLLECTION_NONE, cancellable(), &raw));
    if (raw != nullptr) return fail(raw, Error::kNoSuchLogonSession);
    return std::nullopt;
  }

  // The items of the collection with this target, whatever their user name.
  std::optional<Error> search(const std::string& target_name, SecretSearchFlags flags,
                              std::optional<ItemList>& found) {
    GError* raw = nullptr;
    const HashTablePtr query = attributes(target_name, nullptr);
    GList* items = secret_collection_search_sync(collection_.get(), &schema(), query.get(), flags,
                                                 cancellable(), &raw);
    if (raw != nullptr) {
      g_list_free_full(items, g_object_unref);
      return fail(raw, Error::kNotFound);
    }
    found.emplace(items);
    return std::nullopt;
  }

  // Unlocks the collection when it is locked (which may prompt the user).
  std::optional<Error> unlock_collection() {
    if (!secret_collection_get_locked(collection_.get())) return std::nullopt;
    GList objects{collection_.get(), nullptr, nullptr};
    GError* raw = nullptr;
    GList* unlocked = nullptr;
    secret_service_unlock_sync(service_.get(), &objects, cancellable(), &unlocked, &raw);
    g_list_free_full(unlocked, g_object_unref);
    if (raw != nullptr) return fail(raw, Error::kNoSuchLogonSession);
    if (secret_collection_get_locked(collection_.get())) return Error::kNoSuchLogonSession;
    return std::nullopt;
  }

  SecretService* service() const { return service_.get(); }
  SecretCollection* collection() const { return collection_.get(); }

  static Error fail(GError* raw, Error no_such_object) {
    const GErrorPtr error(raw);
    return map_secret_service_error(error.get(), no_such_object);
  }

 private:
  const SecretServiceOptions& options_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<SecretService> service_;
  GObjectPtr<SecretCollection> collection_;
  CallDeadline deadline_;  // last: it stops watching before the handles above go
};

// The entry that a read answers when other programs left several with one target: the one
// written last.
SecretItem* newest(const ItemList& found) {
  SecretItem* chosen = nullptr;
  for (const auto& item : found.items()) {
    if (chosen == nullptr ||
        secret_item_get_modified(item.get()) > secret_item_get_modified(chosen)) {
      chosen = item.get();
    }
  }
  return chosen;
}

}  // namespace

Outcome<Credential> SecretServiceStore::do_read(std::string_view target_name) {
  Call call(options_);
  if (const auto error = call.open_service()) return *error;
  if (const auto error = call.find_collection()) return *error;
  if (call.collection() == nullptr) return Error::kNotFound;

  const std::string target(target_name);
  std::optional<ItemList> found;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                    SECRET_SEARCH_LOAD_SECRETS);
  if (const auto error = call.search(target, flags, found)) return *error;
  SecretItem* item = newest(*found);
  if (item == nullptr) return Error::kNotFound;
  // Still locked after the search asked to unlock it: the user refused, or no prompt could show.
  if (secret_item_get_locked(item)) return Error::kNoSuchLogonSession;
  const SecretValuePtr secret(secret_item_get_secret(item));
  if (secret == nullptr) return Error::kInternalError;

  Credential credential;
  credential.target_name = target;
  credential.user_name = attribute(item, "user");
  gsize length = 0;
  const auto* bytes =
      reinterpret_cast<const std::uint8_t*>(secret_value_get(secret.get(), &length));
  credential.blob.assign(bytes, bytes + length);
  return credential;
}

Outcome<Done> SecretServiceStore::do_write(const Credential& credential) {
  Call call(options_);
  if (const auto error = call.open_service()) return *error;
  if (const auto error = call.find_collection()) return *error;

  // Where to store: the collection itself when it exists (unlocked first). Without one only
  // the default alias can be stored to: libsecret then creates that collection (asking the
  // user). For any other missing alias libsecret 0.20 fails an assertion and never returns, so
  // it is not asked at all.
  std::string destination = SECRET_COLLECTION_DEFAULT;
  if (call.collection() != nullptr) {
    if (const auto error = call.unlock_collection()) return *error;
    destination = g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(call.collection()));
  } else if (options_.collection != SECRET_COLLECTION_DEFAULT) {
    return Error::kNoSuchLogonSession;
  }

  // libsecret copies the bytes into memory of its own; the blob stays the caller's to clear.
  const SecretValuePtr value(
      secret_value_new(reinterpret_cast<const gchar*>(credential.blob.data()),
                       static_cast<gssize>(credential.blob.size()), kContentType.data()));
  const HashTablePtr stored_attributes = attributes(credential.target_name, &credential.user_name);
  GError* raw = nullptr;
  // Replaces the item with the same attributes, so rewriting an entry leaves one item.
  if (!secret_service_store_sync(call.service(), &schema(), stored_attributes.get(),
                                 destination.c_str(), credential.target_name.c_str(), value.get(),
                                 call.cancellable(), &raw)) {
    return Call::fail(raw, Error::kNoSuchLogonSession);
  }

  // An entry is one item per target: drop items of this target under another user name (left by
  // other programs). The new value is stored already, so a failure here changes nothing that
  // a read would answer: it picks the newest item.
  if (call.collection() != nullptr) {
    std::optional<ItemList> found;
    if (!call.search(credential.target_name, SECRET_SEARCH_ALL, found)) {
      for (const auto& item : found->items()) {
        if (attribute(item.get(), "user") == credential.user_name) continue;
        GError* ignored = nullptr;
        if (!secret_item_delete_sync(item.get(), call.cancellable(), &ignored)) {
          g_clear_error(&ignored);
        }
      }
    }
  }
  return Done{};
}

Outcome<Done> SecretServiceStore::do_remove(std::string_view target_name) {
  Call call(options_);
  if (const auto error = call.open_service()) return *error;
  if (const auto error = call.find_collection()) return *error;
  if (call.collection() == nullptr) return Error::kNotFound;

  std::optional<ItemList> found;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  if (const auto error = call.search(std::string(target_name), flags, found)) {
    return *error;
  }
  if (found->items().empty()) return Error::kNotFound;
  for (const auto& item : found->items()) {
    if (secret_item_get_locked(item.get())) return Error::kNoSuchLogonSession;
  }
  for (const auto& item : found->items()) {
    GError* raw = nullptr;
    if (!secret_item_delete_sync(item.get(), call.cancellable(), &raw)) {
      const Error error = Call::fail(raw, Error::kNotFound);
      if (error != Error::kNotFound) return error;  // gone already: deleted by someone else
    }
  }
  return Done{};
}

}  // namespace kelo::credential
