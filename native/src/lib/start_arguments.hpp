#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace kelo {

// What the program was started with: the switches of its own, and every other argument (a link,
// for the deep-link plugin) in its order.
struct StartArguments {
  bool automation = false;  // lets WebKitWebDriver drive the window
  std::vector<std::string> arguments;
};

// `--automation` opens the window to remote control and the developer tools, so only a build
// with the test hooks takes it; any other build fails with host_text::kAutomationNeedsTestBuild.
Result<StartArguments> read_start_arguments(const std::vector<std::string_view>& arguments,
                                            bool test_hooks);

}  // namespace kelo
