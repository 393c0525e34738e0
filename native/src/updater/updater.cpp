#include "updater/updater.hpp"

#include <algorithm>

#include "ascii.hpp"
#include "base64.hpp"
#include "net/http/http_client.hpp"
#include "net/http_url.hpp"
#include "updater/minisign.hpp"
#include "updater/texts.hpp"

namespace kelo::updater {
namespace {

// The client's time-outs surface as curl's texts ("Operation timed out after …", "Connection
// timed out after …") or its own deadline ("operation timed out").
bool is_time_out(std::string_view failure) {
  return ascii::lower(failure).find("timed out") != std::string::npos;
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

// Collects a body into `body` and stops the transfer, setting `too_large`, as soon as its
// declared length or the bytes received pass `limit`.
net::BodyStream collect_at_most(Bytes& body, std::uint64_t limit, bool& too_large) {
  net::BodyStream stream;
  stream.on_start = [&body, &too_large, limit](std::optional<std::uint64_t> length) {
    if (length && *length > limit) {
      too_large = true;
      return false;
    }
    if (length) body.reserve(static_cast<std::size_t>(*length));
    return true;
  };
  stream.on_chunk = [&body, &too_large, limit](std::span<const std::uint8_t> chunk) {
    if (body.size() + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    body.insert(body.end(), chunk.begin(), chunk.end());
    return true;
  };
  return stream;
}

}  // namespace

nlohmann::json UpdateOffer::to_json() const {
  return {{"rid", rid},
          {"version", version},
          {"currentVersion", current_version},
          {"body", text_or_null(notes)},
          {"date", text_or_null(date)}};
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<const net::HttpClient> client,
                 std::shared_ptr<Installer> installer)
    : settings_(std::move(settings)),
      client_(std::move(client)),
      installer_(std::move(installer)) {}

Result<std::optional<UpdateOffer>> Updater::check(std::optional<Milliseconds> timeout) {
  const Milliseconds limit = timeout.value_or(settings_.check_timeout);
  std::optional<Failure> last{Failure{text::no_connection("no update endpoint is configured")}};
  for (const std::string& endpoint : settings_.endpoints) {
    Result<std::optional<UpdateOffer>> found = check_one(endpoint, limit);
    if (found) return found;
    last = std::move(found).take_failure();
  }
  return std::move(*last);
}

Result<std::optional<UpdateOffer>> Updater::check_one(const std::string& endpoint,
                                                      Milliseconds limit) {
  Result<net::Url> url = net::check_http_url(endpoint);
  if (!url) return Failure{text::no_connection(url.failure())};
  net::OutgoingRequest request;
  request.method = "GET";
  request.url = std::move(url).value();
  request.headers = {{"Accept", "application/json"}};
  request.timeout = limit;
  request.body_use = net::BodyUse::kReadOnSuccess;
  Bytes body;
  bool too_large = false;
  request.stream = collect_at_most(body, settings_.max_manifest_bytes, too_large);
  Result<net::IncomingResponse> response = client_->send(std::move(request));
  if (too_large) return Failure{text::manifest_too_large(settings_.max_manifest_bytes)};
  if (!response) {
    if (is_time_out(response.failure())) return Failure{text::check_timed_out(limit)};
    return Failure{text::no_connection(response.failure())};
  }
  const std::uint16_t status = response.value().status;
  if (status == 204) return std::optional<UpdateOffer>();
  if (status != 200) return Failure{text::server_status(status)};

  Result<UpdateManifest> manifest = parse_manifest(text_of(body), settings_.installer_transport);
  if (!manifest) return Failure{text::bad_manifest(manifest.failure())};
  Result<SemanticVersion> current = parse_version(settings_.current_version);
  if (!current) return Failure{text::bad_manifest("the running version " + current.failure())};
  if (compare_versions(manifest.value().version, current.value()) <= 0) {
    return std::optional<UpdateOffer>();
  }
  const auto installer = manifest.value().platforms.find(settings_.platform);
  if (installer == manifest.value().platforms.end()) {
    return Failure{text::no_installer_for(settings_.platform)};
  }

  UpdateOffer offer;
  offer.version = manifest.value().version_text;
  offer.current_version = settings_.current_version;
  offer.notes = manifest.value().notes;
  offer.date = manifest.value().pub_date;
  const std::lock_guard lock(mutex_);
  offer.rid = ++next_rid_;
  pending_.emplace(offer.rid, Pending{installer->second, nullptr});
  return std::optional(std::move(offer));
}

Result<Bytes> Updater::fetch_installer(const PlatformInstaller& installer,
                                       const DownloadEvents& events) {
  Result<net::Url> url = net::check_http_url(installer.url);
  if (!url) return Failure{text::download_failed(url.failure())};
  const std::uint64_t limit = settings_.max_installer_bytes;
  Bytes body;
  bool too_large = false;
  bool started = false;
  net::BodyStream stream;
  stream.on_start = [&](std::optional<std::uint64_t> length) {
    if (length && *length > limit) {
      too_large = true;
      return false;
    }
    nlohmann::json data = nlohmann::json::object();
    if (length) data["contentLength"] = *length;
    started = true;
    events({{"event", "Started"}, {"data", std::move(data)}});
    if (length) body.reserve(static_cast<std::size_t>(*length));
    return true;
  };
  stream.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    if (body.size() + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    body.insert(body.end(), chunk.begin(), chunk.end());
    events({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };

  net::OutgoingRequest request;
  request.method = "GET";
  request.url = std::move(url).value();
  request.headers = {{"Accept", "application/octet-stream"}};
  request.timeout = settings_.download_timeout;
  request.size = net::TransferSize::kLarge;
  request.body_use = net::BodyUse::kReadOnSuccess;
  request.stream = std::move(stream);
  Result<net::IncomingResponse> response = client_->send(std::move(request));
  if (too_large) return Failure{text::installer_too_large(limit)};
  if (!response) {
    if (is_time_out(response.failure())) return Failure{text::download_timed_out()};
    return Failure{text::download_failed(response.failure())};
  }
  const std::uint16_t status = response.value().status;
  if (status < 200 || status > 299) return Failure{text::download_status(status)};
  if (!started) events({{"event", "Started"}, {"data", nlohmann::json::object()}});
  events({{"event", "Finished"}});
  return body;
}

std::optional<Failure> Updater::verify(const PlatformInstaller& installer,
                                       const Bytes& bytes) const {
  Result<MinisignPublicKey> key = parse_public_key_setting(settings_.pubkey);
  if (!key) return Failure{text::bad_public_key(key.failure())};
  Result<Bytes> signature = base64::decode(installer.signature);
  if (!signature) {
    return Failure{text::bad_signature("it is not Base64 (" + signature.failure() + ")")};
  }
  if (std::optional<Failure> problem =
          verify_minisign(key.value(), text_of(signature.value()), bytes)) {
    return Failure{text::bad_signature(problem->text)};
  }
  return std::nullopt;
}

std::optional<Failure> Updater::download(std::uint32_t rid, const DownloadEvents& events) {
  PlatformInstaller installer;
  {
    const std::lock_guard lock(mutex_);
    const auto found = pending_.find(rid);
    if (found == pending_.end()) return Failure{text::unknown_update(rid)};
    installer = found->second.installer;
  }
  Result<Bytes> bytes = fetch_installer(installer, events);
  if (!bytes) return std::move(bytes).take_failure();
  // A file whose signature fails is dropped here: it is never written, kept or run.
  if (std::optional<Failure> failure = verify(installer, bytes.value())) return failure;
  auto verified = std::make_shared<const Bytes>(std::move(bytes).value());
  const std::lock_guard lock(mutex_);
  pending_[rid].verified = std::move(verified);
  return std::nullopt;
}

std::optional<Failure> Updater::install(std::uint32_t rid) {
  std::shared_ptr<const Bytes> verified;
  {
    const std::lock_guard lock(mutex_);
    const auto found = pending_.find(rid);
    if (found == pending_.end()) return Failure{text::unknown_update(rid)};
    verified = found->second.verified;
  }
  if (!verified) return Failure{text::not_downloaded(rid)};
  if (std::optional<Failure> failure = installer_->install(*verified)) {
    return Failure{text::install_failed(failure->text)};
  }
  return std::nullopt;
}

std::optional<Failure> Updater::download_and_install(std::uint32_t rid,
                                                     const DownloadEvents& events) {
  if (std::optional<Failure> failure = download(rid, events)) return failure;
  return install(rid);
}

}  // namespace kelo::updater
