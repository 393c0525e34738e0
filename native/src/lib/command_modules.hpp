#pragma once

#include <memory>
#include <string>

#include "lib/command_table.hpp"

namespace kelo {

// Settings of the command modules that are known only once the application context is built.
struct ModuleSettings {
  std::string application_identifier;
  std::string secret_collection = "default";  // tests use the keyring's "session" collection
};

// Plugs the bodies of the modules of this build into the task slots: the secure store and the
// push token. `settings` is filled in before the first call can arrive (the window does not
// exist before the context is built).
void plug_command_modules(TaskBodies& bodies, std::shared_ptr<const ModuleSettings>* settings);

}  // namespace kelo
