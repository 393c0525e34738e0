#pragma once

#include <functional>

namespace kelo::shell {

// Runs `work` on the user-interface thread's main loop, later, in the order of posting.
void post_to_ui(std::function<void()> work);

}  // namespace kelo::shell
