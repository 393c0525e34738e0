#pragma once

#include <cstdint>
#include <vector>

namespace kelo {

// Raw bytes as they travel over the bridge (upload bodies, download answers).
using Bytes = std::vector<std::uint8_t>;

}  // namespace kelo
