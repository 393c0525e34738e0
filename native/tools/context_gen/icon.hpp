#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelo::context_gen {

// A decoded image: straight RGBA, row by row.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// Decodes a PNG file; a greyscale (monochrome) image is refused, as is anything unreadable.
Icon decode_icon(const std::filesystem::path& path);

}  // namespace kelo::context_gen
