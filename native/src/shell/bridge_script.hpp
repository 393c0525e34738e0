#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelo::shell {

// The script injected before any page script runs, in the application origin's main frame only:
// it defines window.__KELO_BRIDGE__ with the facts the page reads at start (`os`), and installs
// the opener's link-click rule and the drag regions. `facts` is written into it as JSON.
std::string bridge_script(const nlohmann::json& facts);

// The script that hands one channel message to the page.
std::string delivery_script(std::uint32_t channel, std::uint64_t seq, const std::string& json);

}  // namespace kelo::shell
