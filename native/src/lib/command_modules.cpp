#include "lib/command_modules.hpp"

#include <mutex>
#include <utility>

#include "push/push.hpp"
#include "secure_store/secret_service_store.hpp"
#include "secure_store/secure_store.hpp"

namespace kelo {
namespace {

// The store and the entries, made on first use from the settings; they live for the process.
class SecureStoreModule {
 public:
  explicit SecureStoreModule(std::shared_ptr<const ModuleSettings>* settings)
      : settings_(settings) {}

  const secure_store::SecureEntries& entries() {
    std::call_once(made_, [this] {
      const ModuleSettings& settings = **settings_;
      store_ = std::make_unique<credential::SecretServiceStore>(
          credential::SecretServiceOptions{settings.secret_collection});
      entries_ =
          std::make_unique<secure_store::SecureEntries>(*store_, settings.application_identifier);
    });
    return *entries_;
  }

 private:
  std::shared_ptr<const ModuleSettings>* settings_;
  std::once_flag made_;
  std::unique_ptr<credential::SecretServiceStore> store_;
  std::unique_ptr<secure_store::SecureEntries> entries_;
};

}  // namespace

void plug_command_modules(TaskBodies& bodies, std::shared_ptr<const ModuleSettings>* settings) {
  // Shared by the three bodies; never destroyed before the process ends.
  auto module = std::make_shared<SecureStoreModule>(settings);
  // The command table runs these bodies on the pool for blocking work.
  bodies.secure_get = [module](CommandCall call, Responder responder) {
    responder.respond(secure_store::secure_get(call.payload, module->entries()));
  };
  bodies.secure_set = [module](CommandCall call, Responder responder) {
    responder.respond(secure_store::secure_set(call.payload, module->entries()));
  };
  bodies.secure_delete = [module](CommandCall call, Responder responder) {
    responder.respond(secure_store::secure_delete(call.payload, module->entries()));
  };
  bodies.push_token = [](CommandCall call, Responder responder) {
    responder.respond(push::push_token(call.payload, call.json_text));
  };
}

}  // namespace kelo
