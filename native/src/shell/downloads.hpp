#pragma once

#include <functional>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace kelo::shell {

// Saves the files the page hands the user (its own object URLs) in the download folder of
// the XDG user directories, else the home folder, each under a free name of its own: nothing
// is overwritten and no other download is taken. `report` gets each save's outcome
// (ipc/download_outcome.hpp); a download cancelled without a word of ours reports nothing.
using DownloadReport = std::function<void(const nlohmann::json& outcome)>;
void save_page_downloads(WebKitWebContext* context, DownloadReport report);

}  // namespace kelo::shell
