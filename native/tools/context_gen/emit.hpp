#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "context_gen/configuration.hpp"
#include "context_gen/web_page.hpp"

// Writes the generated sources of the application context.
namespace kelo::context_gen {

// The brotli window of every stored stream, in bits (fixed by the serving side's contract).
inline constexpr int kBrotliWindowBits = 22;
inline constexpr int kBrotliQuality = 11;

struct CompressedFile {
  std::string key;
  std::string content_type;
  std::string stream;
  std::size_t size = 0;
};

// Compresses every file, on all cores.
std::vector<CompressedFile> compress_page(const WebPage& page);

struct Outputs {
  std::string context_tables;  // context_tables.cpp
  std::string asset_index;     // asset_index.cpp
  std::string asset_blob;      // assets.blob: the streams, one after another
  std::string icon_rgba;       // window_icon.rgba
  std::string assembly;        // assets.S: the two blobs by .incbin
};

// `output_dir` is where the blobs will lie: the assembly names them by absolute path.
Outputs emit(const Configuration& config, const WebPage& page,
             const std::vector<CompressedFile>& files, const std::filesystem::path& output_dir);

// A C++ string literal of `text` (non-ASCII and control bytes as octal escapes).
std::string cpp_literal(std::string_view text);

}  // namespace kelo::context_gen
