/*
 * Gives tests direct access to the Secret Service through libsecret, so they can inspect and plant
 * keyring items without going through the credential layer. The constructor opens a service
 * session and then the collection for an alias; items_with_target, store and lock all work on
 * those two handles. A failed open leaves collection_ null, so ok() is false and items_with_target
 * returns nothing. Every failure is reported with ADD_FAILURE, which marks the test failed but
 * lets it continue, and take_error turns each GError into text and frees it.
 */
#include "raw_keyring.hpp"

#include <gtest/gtest.h>

namespace kelo::testing_support {
namespace {

// The layout as every build must keep it, written out here rather than taken from the code.
const SecretSchema& entry_schema() {
  // Built once and kept for the life of the process, so the schema handed to libsecret stays
  // valid; value-initialising it leaves the attribute slots after the two set here zeroed, which
  // ends the list.
  static const SecretSchema kSchema = [] {
    SecretSchema schema{};
    schema.name = "chat.kelo.app.Credential";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return kSchema;
}

std::string take_error(GError* error) {
  // A null error gives an empty string, so callers can append it to a message without checking.
  if (error == nullptr) return "";
  // The message is copied before g_error_free releases it.
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace

RawKeyring::RawKeyring(const std::string& alias) {
  GError* error = nullptr;
  service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service_ == nullptr) {
    ADD_FAILURE() << "no Secret Service: " << take_error(error);
    // Without a service there is nothing to open the collection on; collection_ stays null.
    return;
  }
  collection_ = secret_collection_for_alias_sync(service_, alias.c_str(), SECRET_COLLECTION_NONE,
                                                 nullptr, &error);
  if (collection_ == nullptr) ADD_FAILURE() << "no collection " << alias << take_error(error);
}

RawKeyring::~RawKeyring() {
  if (collection_ != nullptr) g_object_unref(collection_);
  if (service_ != nullptr) g_object_unref(service_);
}

std::vector<RawItem> RawKeyring::items_with_target(const std::string& target_name) const {
  std::vector<RawItem> found;
  // No collection means nothing to search: an empty list is returned, with the failure already
  // reported by the constructor.
  if (collection_ == nullptr) return found;
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  // The table holds pointers into target_name and a literal, not copies, and is released before
  // this method returns.
  g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>(target_name.c_str()));
  GError* error = nullptr;
  // No schema: items of any schema with this target count.
  GList* items = secret_collection_search_sync(
      collection_, nullptr, query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  // Released as soon as the search returns, since the query is no longer needed.
  g_hash_table_unref(query);
  if (error != nullptr) ADD_FAILURE() << "search failed: " << take_error(error);
  // Each item's label, attributes and secret are copied into a RawItem, so the result holds no
  // libsecret objects.
  for (GList* link = items; link != nullptr; link = link->next) {
    auto* item = static_cast<SecretItem*>(link->data);
    RawItem raw;
    raw.locked = secret_item_get_locked(item);
    // The label comes back as a newly allocated copy, freed once the std::string holds it.
    gchar* label = secret_item_get_label(item);
    raw.label = label;
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      raw.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attributes);
    // Secrets were asked for with SECRET_SEARCH_LOAD_SECRETS; when an item has none loaded, its
    // RawItem keeps an empty secret and content type.
    if (SecretValue* secret = secret_item_get_secret(item)) {
      gsize length = 0;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(secret, &length));
      raw.secret.assign(bytes, bytes + length);
      raw.content_type = secret_value_get_content_type(secret);
      secret_value_unref(secret);
    }
    found.push_back(std::move(raw));
  }
  // Drops the reference to every item the search returned, then frees the list.
  g_list_free_full(items, g_object_unref);
  return found;
}

void RawKeyring::store(const std::map<std::string, std::string>& attributes,
                       const std::vector<std::uint8_t>& secret,
                       const std::string& content_type) const {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [name, value] : attributes) {
    g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), content_type.c_str());
  GError* error = nullptr;
  // The item is stored into this collection, named by the D-Bus object path of its proxy.
  const char* path = g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(collection_));
  // Uses the entries' schema, so the planted item carries the same schema name as an entry the
  // layer writes, while the attributes are exactly what the caller passed.
  if (!secret_service_store_sync(service_, &entry_schema(), table, path, "written by a test", value,
                                 nullptr, &error)) {
    ADD_FAILURE() << "store failed: " << take_error(error);
  }
  secret_value_unref(value);
  g_hash_table_unref(table);
}

void RawKeyring::lock() const {
  // A one-element list on the stack naming the collection as the only object to lock.
  GList objects{collection_, nullptr, nullptr};
  GError* error = nullptr;
  // The locked objects are not asked for; only the error is checked.
  secret_service_lock_sync(service_, &objects, nullptr, nullptr, &error);
  if (error != nullptr) ADD_FAILURE() << "lock failed: " << take_error(error);
}

}  // namespace kelo::testing_support
