#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bytes.hpp"
#include "result.hpp"
#include "updater/installer.hpp"
#include "updater/manifest.hpp"

namespace kelo::net {
class HttpClient;
}

namespace kelo::updater {

using Milliseconds = std::chrono::milliseconds;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // standard Base64 of a minisign public-key file
  std::string current_version;         // the running program's version
  std::string platform;                // this build's manifest key, e.g. "linux-x86_64-nsis"
  InstallerTransport installer_transport = InstallerTransport::kHttpsOnly;
  Milliseconds check_timeout{20'000};  // when the page names none
  Milliseconds download_timeout{15 * 60'000};
  std::uint64_t max_installer_bytes = std::uint64_t{1} << 30;
  // A manifest is a few hundred bytes; a server that sends more is not an update server.
  std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
};

// What a check found: a newer version with its installer, kept under `rid` for the calls that
// download and install it.
struct UpdateOffer {
  std::uint32_t rid = 0;
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;

  // {"rid", "version", "currentVersion", "body", "date"} (absent notes and date are null).
  nlohmann::json to_json() const;
};

// Download progress as the page hears it: {"event": "Started", "data": {"contentLength": n}}
// (no contentLength when the server gave none), {"event": "Progress", "data": {"chunkLength":
// n}} per received chunk, and {"event": "Finished"}.
using DownloadEvents = std::function<void(const nlohmann::json& event)>;

// The update check, the download with its signature check, and the install. Every call blocks
// (network and disk); calls may come from several threads at once.
class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<const net::HttpClient> client,
          std::shared_ptr<Installer> installer);

  // nullopt: the manifest's version is not above the running one.
  Result<std::optional<UpdateOffer>> check(std::optional<Milliseconds> timeout);
  // Downloads the offer's installer and keeps it once its signature holds.
  std::optional<Failure> download(std::uint32_t rid, const DownloadEvents& events);
  // Installs a downloaded installer: on success the program ends (see Installer).
  std::optional<Failure> install(std::uint32_t rid);
  std::optional<Failure> download_and_install(std::uint32_t rid, const DownloadEvents& events);

 private:
  struct Pending {
    PlatformInstaller installer;
    std::shared_ptr<const Bytes> verified;  // null until downloaded and verified
  };

  Result<std::optional<UpdateOffer>> check_one(const std::string& endpoint, Milliseconds limit);
  Result<Bytes> fetch_installer(const PlatformInstaller& installer, const DownloadEvents& events);
  std::optional<Failure> verify(const PlatformInstaller& installer, const Bytes& bytes) const;

  const UpdaterSettings settings_;
  const std::shared_ptr<const net::HttpClient> client_;
  const std::shared_ptr<Installer> installer_;
  std::mutex mutex_;
  std::map<std::uint32_t, Pending> pending_;
  std::uint32_t next_rid_ = 0;
};

}  // namespace kelo::updater
