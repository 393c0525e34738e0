#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.hpp"
#include "net/http/http_client.hpp"
#include "net/tls.hpp"
#include "test_signer.hpp"
#include "updater/updater.hpp"

namespace kelo::updater::test_support {

// Stands for the installer: keeps what it was given instead of running it.
class RecordingInstaller final : public Installer {
 public:
  std::optional<Failure> install(std::span<const std::uint8_t> installer) override {
    const std::lock_guard lock(mutex);
    if (throws) throw std::runtime_error("the installer met what it did not expect");
    installed.emplace_back(installer.begin(), installer.end());
    return refusal;
  }

  std::mutex mutex;
  std::vector<Bytes> installed;
  std::optional<Failure> refusal;
  bool throws = false;
};

inline std::shared_ptr<net::HttpClient> loopback_client() {
  // Every address in these tests is a literal: a name reaching the resolver is a fault.
  net::HttpClientOptions options{
      [](std::string_view host) -> Result<net::DnsResolution> {
        return Failure{"no name lookups in this test: " + std::string(host)};
      },
      net::http_tls_config(), net::http::ProxyRules(), std::nullopt, std::chrono::seconds(20)};
  Result<std::shared_ptr<net::HttpClient>> client = net::HttpClient::create(std::move(options));
  if (!client) std::abort();
  return std::move(client).value();
}

// A release server on loopback with a signing key, and the updater of a 0.3.0 Linux build.
struct UpdateWorld {
  static constexpr const char* kManifestPath = "/download/latest.json";
  static constexpr const char* kInstallerPath = "/download/files/kelo-setup";
  static constexpr const char* kPlatform = "linux-x86_64-nsis";

  TestKey key;
  LoopbackServer server;
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();

  UpdaterSettings settings() const {
    UpdaterSettings settings;
    settings.endpoints = {server.url(kManifestPath)};
    settings.installer_transport = InstallerTransport::kHttpsOrLoopbackHttp;  // the loopback server
    settings.pubkey = key.setting();
    settings.current_version = "0.3.0";
    settings.platform = kPlatform;
    return settings;
  }
  std::shared_ptr<Updater> updater(UpdaterSettings settings) const {
    return std::make_shared<Updater>(std::move(settings), loopback_client(), installer);
  }
  std::shared_ptr<Updater> updater() const { return updater(settings()); }

  nlohmann::json manifest(const std::string& version, const std::string& signature_file) const {
    return {
        {"version", version},
        {"notes", "What is new"},
        {"pub_date", "2026-12-15T12:00:00Z"},
        {"platforms",
         {{kPlatform, {{"url", server.url(kInstallerPath)}, {"signature", b64(signature_file)}}}}}};
  }
  // Serves `bytes` as the installer of `version`, signed with `signature_file`.
  void publish(const std::string& version, const Bytes& bytes, const std::string& signature_file,
               bool send_length = true) {
    server.set(kManifestPath,
               Answer{200, "application/json", manifest(version, signature_file).dump()});
    server.set(kInstallerPath, Answer{200, "application/octet-stream",
                                      std::string(bytes.begin(), bytes.end()), send_length});
  }
  void publish(const std::string& version, const Bytes& bytes) {
    publish(version, bytes, key.sign(bytes));
  }
};

// An installer of `size` bytes that are not all alike.
inline Bytes installer_bytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) >> 3);
  return bytes;
}

}  // namespace kelo::updater::test_support
