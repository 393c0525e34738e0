#pragma once

#include <string>
#include <string_view>

// Fixed texts of the host: command failures the page matches and the fatal start-up messages.
namespace kelo::host_text {

inline constexpr std::string_view kCustomDohMustUseHttps = "custom DoH endpoint must use https";

std::string unsupported_scheme(std::string_view scheme);

// Fatal start-up failures: the leading message, ": " and the underlying error.
inline constexpr std::string_view kNetworkStackFailed = "failed to initialise network stack";
inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kShellFailed = "error while running kelo chat";
inline constexpr std::string_view kContextBuildFailed = "failed to build the application context";
// A start with --automation in a build without the test hooks: this line alone, status 1.
inline constexpr std::string_view kAutomationNeedsTestBuild =
    "--automation needs a test build of kelo chat; this build does not take it";

// "<message>: <error>". The network stack's error is quoted, as a debug print of the text.
std::string fatal_line(std::string_view message, std::string_view error);
std::string network_stack_line(std::string_view client_error);

}  // namespace kelo::host_text
