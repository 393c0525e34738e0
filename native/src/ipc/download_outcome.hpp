#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// What the page learns of a file it handed the user: the host alone sees whether the write
// worked, so it tells the page by the named event `kDownloadOutcomeEvent`.
namespace kelo::ipc {

inline constexpr std::string_view kDownloadOutcomeEvent = "download://outcome";

// {"saved": true, "name": ...}: the file's own name (never its folder), as written, with
// direction controls taken out so the name reads as it is.
nlohmann::json download_saved(std::string_view path);

// {"saved": false, "error": ...}: the failure's text.
nlohmann::json download_failed(std::string_view error);

}  // namespace kelo::ipc
