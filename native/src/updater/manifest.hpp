#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "updater/version.hpp"

// The update manifest the updater endpoint serves (native/docs/updater.md):
//   {"version": "0.3.1", "notes": "…", "pub_date": "2026-12-15T12:00:00Z",
//    "platforms": {"linux-x86_64-nsis": {"url": "https://…", "signature": "<Base64>"}}}
// `notes` and `pub_date` may be absent or null; keys nobody reads are ignored, so a server can
// add fields without stranding older clients; a key given twice is refused.
namespace kelo::updater {

struct PlatformInstaller {
  std::string url;        // https, or http on the loopback address where that is taken
  std::string signature;  // the standard Base64 of the minisign signature file
};

struct UpdateManifest {
  std::string version_text;
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  std::map<std::string, PlatformInstaller, std::less<>> platforms;
};

// How installers may be fetched. A development build updates from the devserver on the loopback
// address over plain http; every other build takes https only.
enum class InstallerTransport { kHttpsOnly, kHttpsOrLoopbackHttp };

// A failure describes the first fault, naming the field ("platforms.linux-x86_64-nsis.url").
Result<UpdateManifest> parse_manifest(
    std::string_view json_text, InstallerTransport transport = InstallerTransport::kHttpsOnly);

// The manifest key of this build's installer: "<os>-<arch>-<installer kind>", for example
// "linux-x86_64-nsis" or "windows-x86_64-nsis".
std::string platform_key(std::string_view os, std::string_view arch,
                         std::string_view installer_kind);
// This build's operating system and processor names as manifest keys use them.
std::string_view build_os();
std::string_view build_arch();

}  // namespace kelo::updater
