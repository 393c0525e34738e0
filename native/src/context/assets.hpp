#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bytes.hpp"
#include "result.hpp"

// The page's files, embedded in the executable, each stored compressed with brotli.
namespace kelo::context {

using Texts = std::span<const std::string_view>;

// Where one file lives in the embedded blob. Generated; sorted by path.
struct AssetRecord {
  std::string_view path;  // "/index.html", "/assets/index-Cj7DiYQ1.js"
  std::string_view content_type;
  std::size_t offset = 0;  // into the blob
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // uncompressed
};

struct Asset {
  std::string_view path;
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;  // one brotli stream
  std::size_t size = 0;                      // uncompressed
};

// The hash sources of the inline scripts of one HTML document.
struct DocumentScripts {
  std::string_view document;
  Texts hashes;
};

// A read-only view of the embedded table; cheap to copy.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetRecord> records, const std::uint8_t* blob, Texts script_hashes,
             std::span<const DocumentScripts> inline_script_hashes)
      : records_(records),
        blob_(blob),
        script_hashes_(script_hashes),
        inline_script_hashes_(inline_script_hashes) {}

  // The file stored under exactly this path, if any.
  std::optional<Asset> find(std::string_view path) const;

  std::size_t size() const noexcept { return records_.size(); }
  Asset operator[](std::size_t index) const;

  // "'sha256-<base64>'" for every script file of the page, in byte order.
  Texts script_hashes() const noexcept { return script_hashes_; }
  std::span<const DocumentScripts> inline_script_hashes() const noexcept {
    return inline_script_hashes_;
  }
  // The inline-script hashes of one HTML document (none for a path that is not one).
  Texts inline_script_hashes(std::string_view document) const;

 private:
  std::span<const AssetRecord> records_;
  const std::uint8_t* blob_ = nullptr;
  Texts script_hashes_;
  std::span<const DocumentScripts> inline_script_hashes_;
};

// The table generated from the built page.
AssetTable embedded_assets();

// The file's bytes; fails when the stream is corrupt or not of the recorded size.
Result<Bytes> decompress(const Asset& asset);

}  // namespace kelo::context
