#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where a file the page saves lands: a name of its own in one folder, never a path the page
// chooses, never a file that is already there.
namespace kelo::ipc {

// The name a download is saved under: the page's suggested name with path separators and
// control characters replaced by "_", the bidirectional controls dropped, without leading dots or
// surrounding blanks, at most 255 bytes (its extension kept), and "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `text` without the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069), which would let a name read in another order than it is written.
std::string without_direction_controls(std::string_view text);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... in `folder` for which `exists`
// answers false; nullopt when 10,000 are taken.
std::optional<std::string> unique_download_path(
    std::string_view folder, std::string_view name,
    const std::function<bool(const std::string& path)>& exists);

}  // namespace kelo::ipc
