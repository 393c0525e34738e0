#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <libsecret/secret.h>

// Direct access to the Secret Service for the tests, past the credential layer: what an entry
// looks like in the keyring, and entries as another program would write them.
namespace kelo::testing_support {

struct RawItem {
  std::map<std::string, std::string> attributes;
  std::string label;
  std::string content_type;
  std::vector<std::uint8_t> secret;
  bool locked = false;
};

class RawKeyring {
 public:
  // The collection with this alias; fails the test when there is no Secret Service.
  explicit RawKeyring(const std::string& alias);
  ~RawKeyring();
  RawKeyring(const RawKeyring&) = delete;
  RawKeyring& operator=(const RawKeyring&) = delete;

  // Every item of the collection whose attribute "target" is `target_name`, whatever its schema.
  std::vector<RawItem> items_with_target(const std::string& target_name) const;
  // Stores an item under the entries' schema name with the given attributes.
  void store(const std::map<std::string, std::string>& attributes,
             const std::vector<std::uint8_t>& secret, const std::string& content_type) const;
  void lock() const;

  bool ok() const { return collection_ != nullptr; }

 private:
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
};

}  // namespace kelo::testing_support
