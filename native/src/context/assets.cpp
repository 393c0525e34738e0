#include "context/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace kelo::context {

std::optional<Asset> AssetTable::find(std::string_view path) const {
  const auto found = std::lower_bound(
      records_.begin(), records_.end(), path,
      [](const AssetRecord& record, std::string_view key) { return record.path < key; });
  if (found == records_.end() || found->path != path) return std::nullopt;
  return (*this)[static_cast<std::size_t>(found - records_.begin())];
}

Asset AssetTable::operator[](std::size_t index) const {
  const AssetRecord& record = records_[index];
  return Asset{record.path, record.content_type,
               std::span<const std::uint8_t>(blob_ + record.offset, record.compressed_size),
               record.size};
}

Texts AssetTable::inline_script_hashes(std::string_view document) const {
  for (const DocumentScripts& entry : inline_script_hashes_) {
    if (entry.document == document) return entry.hashes;
  }
  return {};
}

Result<Bytes> decompress(const Asset& asset) {
  Bytes bytes(asset.size);
  std::size_t decoded = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), asset.compressed.data(), &decoded, bytes.data());
  // A stream that would not fit the recorded size fails here as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return Failure{"asset " + std::string(asset.path) + " does not decompress"};
  }
  if (decoded != asset.size) {
    return Failure{"asset " + std::string(asset.path) + " decompresses to " +
                   std::to_string(decoded) + " bytes instead of " + std::to_string(asset.size)};
  }
  return bytes;
}

}  // namespace kelo::context
