#pragma once

#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "shell/shell_config.hpp"

namespace kelo {

// The shell's narrow view of the generated application context. `context` lives for the whole
// process (its views point into static storage); the lookups refer to it.
shell::ShellConfig shell_config_from(const context::AppContext& context);

// `policy` (a Content-Security-Policy header) whose connect-src also allows `sources`. Without a
// connect-src the page's connections follow default-src, so its sources are carried over; a
// policy with neither already allows every connection and comes back as it is. Test builds use
// it to let a benchmark open a plain WebSocket from the page beside the bridge's.
std::string with_connect_sources(std::string_view policy, std::string_view sources);

}  // namespace kelo
