#pragma once

#include "context/app_context.hpp"
#include "shell/shell_config.hpp"

namespace kelo {

// The shell's narrow view of the generated application context. `context` lives for the whole
// process (its views point into static storage); the lookups refer to it.
shell::ShellConfig shell_config_from(const context::AppContext& context);

}  // namespace kelo
