/*
 * Decodes a PNG into straight 8-bit RGBA with libpng's simplified API, throwing Invalid with the
 * file name for unreadable, undecodable or greyscale input.
 */
#include "context_gen/icon.hpp"

#include <memory>

#include <png.h>

#include "context_gen/invalid.hpp"
#include "context_gen/json_file.hpp"

namespace kelo::context_gen {
namespace {

// Deleter so png_image_free runs on every exit, including when Invalid is thrown.
struct ImageFree {
  void operator()(png_image* image) const noexcept { png_image_free(image); }
};

}  // namespace

Icon decode_icon(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  png_image image{};
  // The simplified API requires the version field to be set before begin_read.
  image.version = PNG_IMAGE_VERSION;
  const std::unique_ptr<png_image, ImageFree> owner(&image);
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    throw Invalid(path.filename().string() + ": not a PNG image (" + image.message + ")");
  }
  if ((image.format & PNG_FORMAT_FLAG_COLOR) == 0) {
    throw Invalid(path.filename().string() + ": a monochrome icon cannot be the window's icon");
  }
  // Requesting RGBA makes libpng convert whatever color format the file holds.
  image.format = PNG_FORMAT_RGBA;
  Icon icon;
  icon.width = image.width;
  icon.height = image.height;
  // PNG_IMAGE_SIZE uses the requested format, so a 32×32 icon needs 32 × 32 × 4 = 4096 bytes.
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 asks for tightly packed rows; RGBA output needs no background color or colormap.
  if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
    throw Invalid(path.filename().string() + ": cannot be decoded (" + image.message + ")");
  }
  return icon;
}

}  // namespace kelo::context_gen
