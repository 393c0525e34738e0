#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updater/texts.hpp"
#include "updater_harness.hpp"

namespace kelo::updater {
namespace {

using test_support::Answer;
using test_support::installer_bytes;
using test_support::UpdateWorld;

// ---- the check

struct CheckCase {
  std::string name;
  std::function<void(UpdateWorld&)> serve;
  std::string offered;  // the version offered; empty: none
  std::string failure;  // a part of the failure text; empty: no failure
};

std::vector<CheckCase> check_cases() {
  const auto manifest_of = [](const std::string& version) {
    return [version](UpdateWorld& world) { world.publish(version, installer_bytes(10)); };
  };
  const auto answer = [](Answer given) {
    return [given](UpdateWorld& world) { world.server.set(UpdateWorld::kManifestPath, given); };
  };
  return {
      {"same_version", manifest_of("0.3.0"), "", ""},
      {"older_version", manifest_of("0.2.9"), "", ""},
      {"same_version_rebuilt", manifest_of("0.3.0+rebuild.2"), "", ""},
      {"pre_release_of_the_running_version", manifest_of("0.3.0-rc.1"), "", ""},
      {"patch_release", manifest_of("0.3.1"), "0.3.1", ""},
      {"pre_release_of_the_next", manifest_of("0.3.1-beta.1"), "0.3.1-beta.1", ""},
      {"numeric_not_textual_order", manifest_of("0.10.0"), "0.10.0", ""},
      {"no_content", answer(Answer{204, "application/json", ""}), "", ""},
      {"no_installer_for_this_platform",
       [](UpdateWorld& world) {
         nlohmann::json manifest = world.manifest("0.4.0", "sig");
         manifest["platforms"].erase(UpdateWorld::kPlatform);
         manifest["platforms"]["windows-x86_64-nsis"] = {{"url", "https://x/setup.exe"},
                                                         {"signature", "c2ln"}};
         world.server.set(UpdateWorld::kManifestPath,
                          Answer{200, "application/json", manifest.dump()});
       },
       "", text::no_installer_for("linux-x86_64-nsis")},
      {"manifest_not_json", answer(Answer{200, "application/json", "<html>"}), "",
       "the update manifest is invalid: it is not JSON"},
      {"manifest_without_version", answer(Answer{200, "application/json", R"({"platforms": {}})"}),
       "", "the update manifest is invalid: version is missing"},
      {"server_error", answer(Answer{503, "text/plain", "busy"}), "", text::server_status(503)},
      {"manifest_above_the_cap",
       answer(Answer{200, "application/json", std::string((1U << 20) + 1, ' ')}), "",
       text::manifest_too_large(1U << 20)},
      {"manifest_above_the_cap_without_its_length",
       answer(Answer{200, "application/json", std::string((1U << 20) + 1, ' '), false}), "",
       text::manifest_too_large(1U << 20)},
      {"no_manifest_published", [](UpdateWorld&) {}, "", text::server_status(404)},
  };
}

class UpdateCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UpdateCheck, OffersOnlyANewerVersion) {
  UpdateWorld world;
  GetParam().serve(world);
  const Result<std::optional<UpdateOffer>> offer = world.updater()->check(std::nullopt);
  if (!GetParam().failure.empty()) {
    ASSERT_FALSE(offer.ok());
    EXPECT_NE(offer.failure().find(GetParam().failure), std::string::npos) << offer.failure();
    return;
  }
  ASSERT_TRUE(offer.ok()) << offer.failure();
  if (GetParam().offered.empty()) {
    EXPECT_FALSE(offer.value().has_value()) << offer.value()->version;
    return;
  }
  ASSERT_TRUE(offer.value().has_value());
  const nlohmann::json handle = offer.value()->to_json();
  EXPECT_EQ(handle["version"], GetParam().offered);
  EXPECT_EQ(handle["currentVersion"], "0.3.0");
  EXPECT_EQ(handle["body"], "What is new");
  EXPECT_EQ(handle["date"], "2026-12-15T12:00:00Z");
  EXPECT_GT(handle["rid"].get<std::uint32_t>(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateCheck, ::testing::ValuesIn(check_cases()),
                         [](const auto& test) { return test.param.name; });

TEST(UpdateCheckNetwork, AServerThatIsGoneIsNoConnection) {
  UpdaterSettings settings;
  std::shared_ptr<Updater> updater;
  UpdateWorld world;
  {
    test_support::LoopbackServer gone;
    settings = world.settings();
    settings.endpoints = {gone.url(UpdateWorld::kManifestPath)};
  }
  const Result<std::optional<UpdateOffer>> offer = world.updater(settings)->check(std::nullopt);
  ASSERT_FALSE(offer.ok());
  EXPECT_TRUE(offer.failure().starts_with("could not reach the update server: "))
      << offer.failure();
}

TEST(UpdateCheckNetwork, AReleaseBuildRefusesAnInstallerOverPlainHttp) {
  UpdateWorld world;
  world.publish("0.3.1", installer_bytes(10));  // served by the loopback server over http
  UpdaterSettings settings = world.settings();
  settings.installer_transport = InstallerTransport::kHttpsOnly;
  const Result<std::optional<UpdateOffer>> offer = world.updater(settings)->check(std::nullopt);
  ASSERT_FALSE(offer.ok());
  EXPECT_EQ(offer.failure(),
            text::bad_manifest("platforms.linux-x86_64-nsis.url must be an https URL: an installer "
                               "is never downloaded over plain http"));
}

TEST(UpdateCheckNetwork, ASlowServerTimesOutAtThePagesLimit) {
  UpdateWorld world;
  world.server.set(UpdateWorld::kManifestPath,
                   Answer{200, "application/json", "{}", true, std::chrono::milliseconds(3000)});
  const auto started = std::chrono::steady_clock::now();
  const Result<std::optional<UpdateOffer>> offer =
      world.updater()->check(std::chrono::milliseconds(300));
  ASSERT_FALSE(offer.ok());
  EXPECT_EQ(offer.failure(), text::check_timed_out(std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

TEST(UpdateCheckNetwork, EachCheckGetsItsOwnId) {
  UpdateWorld world;
  world.publish("0.3.1", installer_bytes(10));
  const std::shared_ptr<Updater> updater = world.updater();
  const auto first = updater->check(std::nullopt);
  const auto second = updater->check(std::nullopt);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first.value() && second.value());
  EXPECT_NE(first.value()->rid, second.value()->rid);
}

// ---- the download and the install

struct Events {
  std::vector<nlohmann::json> seen;
  DownloadEvents sink() {
    return [this](const nlohmann::json& event) { seen.push_back(event); };
  }
  std::uint64_t progress_total() const {
    std::uint64_t total = 0;
    for (const nlohmann::json& event : seen) {
      if (event["event"] == "Progress") total += event["data"]["chunkLength"].get<std::uint64_t>();
    }
    return total;
  }
};

std::uint32_t offered_rid(Updater& updater) {
  const Result<std::optional<UpdateOffer>> offer = updater.check(std::nullopt);
  if (!offer.ok() || !offer.value()) return 0;
  return offer.value()->rid;
}

class UpdateDownload : public ::testing::TestWithParam<bool> {};

TEST_P(UpdateDownload, StreamsProgressThenInstallsTheVerifiedBytes) {
  const bool send_length = GetParam();
  UpdateWorld world;
  const Bytes installer = installer_bytes(300'000);
  world.publish("0.3.1", installer, world.key.sign(installer), send_length);
  const std::shared_ptr<Updater> updater = world.updater();
  const std::uint32_t rid = offered_rid(*updater);
  ASSERT_NE(rid, 0U);

  Events events;
  const std::optional<Failure> downloaded = updater->download(rid, events.sink());
  ASSERT_FALSE(downloaded.has_value()) << downloaded->text;
  ASSERT_GE(events.seen.size(), 4U);  // Started, at least two chunks, Finished
  EXPECT_EQ(events.seen.front()["event"], "Started");
  if (send_length) {
    EXPECT_EQ(events.seen.front()["data"]["contentLength"], installer.size());
  } else {
    EXPECT_FALSE(events.seen.front()["data"].contains("contentLength"));
  }
  EXPECT_EQ(events.seen.back(), nlohmann::json({{"event", "Finished"}}));
  for (std::size_t i = 1; i + 1 < events.seen.size(); ++i) {
    EXPECT_EQ(events.seen[i]["event"], "Progress") << i;
  }
  EXPECT_EQ(events.progress_total(), installer.size());
  EXPECT_TRUE(world.installer->installed.empty());

  const std::optional<Failure> installed = updater->install(rid);
  ASSERT_FALSE(installed.has_value()) << installed->text;
  ASSERT_EQ(world.installer->installed.size(), 1U);
  EXPECT_EQ(world.installer->installed[0], installer);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLength, UpdateDownload, ::testing::Bool(),
                         [](const auto& test) {
                           return test.param ? std::string("content_length")
                                             : std::string("no_content_length");
                         });

TEST(UpdateDownloadRedirect, StreamsOnlyTheFinalBody) {
  UpdateWorld world;
  const Bytes installer = installer_bytes(40'000);
  world.publish("0.3.1", installer);
  // The manifest's URL moved: the redirect's own body is read past, never reported.
  world.server.set(
      "/download/files/kelo-setup-final",
      Answer{200, "application/octet-stream", std::string(installer.begin(), installer.end())});
  world.server.set(
      UpdateWorld::kInstallerPath,
      Answer{302, "text/plain", std::string(5000, 'r'), true, std::chrono::milliseconds(0),
             world.server.url("/download/files/kelo-setup-final")});
  const std::shared_ptr<Updater> updater = world.updater();
  const std::uint32_t rid = offered_rid(*updater);
  Events events;
  const std::optional<Failure> failure = updater->download_and_install(rid, events.sink());
  ASSERT_FALSE(failure.has_value()) << failure->text;
  EXPECT_EQ(events.seen.front()["data"]["contentLength"], installer.size());
  EXPECT_EQ(events.progress_total(), installer.size());
  ASSERT_EQ(world.installer->installed.size(), 1U);
  EXPECT_EQ(world.installer->installed[0], installer);
}

struct BadInstallerCase {
  std::string name;
  std::function<std::string(const UpdateWorld&, const Bytes& installer)> signature;
  std::string failure;
};

class BadSignature : public ::testing::TestWithParam<BadInstallerCase> {};

TEST_P(BadSignature, NeverReachesTheInstaller) {
  for (const bool then_install : {false, true}) {
    UpdateWorld world;
    const Bytes installer = installer_bytes(50'000);
    world.publish("0.3.1", installer, GetParam().signature(world, installer));
    const std::shared_ptr<Updater> updater = world.updater();
    const std::uint32_t rid = offered_rid(*updater);
    ASSERT_NE(rid, 0U);
    Events events;
    const std::optional<Failure> failure = then_install
                                               ? updater->download_and_install(rid, events.sink())
                                               : updater->download(rid, events.sink());
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->text.starts_with("the installer's signature is invalid: "))
        << failure->text;
    EXPECT_NE(failure->text.find(GetParam().failure), std::string::npos) << failure->text;
    // Nothing was kept for a later install either.
    EXPECT_EQ(updater->install(rid), Failure{text::not_downloaded(rid)});
    EXPECT_TRUE(world.installer->installed.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSignature,
    ::testing::Values(BadInstallerCase{"signature_of_other_bytes",
                                       [](const UpdateWorld& world, const Bytes&) {
                                         return world.key.sign(installer_bytes(49'999));
                                       },
                                       "does not match the file"},
                      BadInstallerCase{"signed_by_another_key",
                                       [](const UpdateWorld&, const Bytes& installer) {
                                         return test_support::TestKey().sign(installer);
                                       },
                                       "not with the trusted key"},
                      BadInstallerCase{
                          "not_a_signature_file",
                          [](const UpdateWorld&, const Bytes&) { return std::string("hello"); },
                          "a signature is an untrusted comment"}),
    [](const auto& test) { return test.param.name; });

TEST(UpdateDownloadLimits, AnInstallerAboveTheLimitIsRefusedWithOrWithoutItsLength) {
  for (const bool send_length : {true, false}) {
    UpdateWorld world;
    const Bytes installer = installer_bytes(200'000);
    world.publish("0.3.1", installer, world.key.sign(installer), send_length);
    UpdaterSettings settings = world.settings();
    settings.max_installer_bytes = 100'000;
    const std::shared_ptr<Updater> updater = world.updater(settings);
    Events events;
    const std::optional<Failure> failure =
        updater->download_and_install(offered_rid(*updater), events.sink());
    EXPECT_EQ(failure, Failure{text::installer_too_large(100'000)}) << send_length;
    EXPECT_LE(events.progress_total(), 100'000U);
    EXPECT_TRUE(world.installer->installed.empty());
  }
}

TEST(UpdateDownloadLimits, TheDownloadsFailuresAreItsOwnTexts) {
  UpdateWorld world;
  world.publish("0.3.1", installer_bytes(10));
  world.server.set(UpdateWorld::kInstallerPath, Answer{404, "text/plain", "gone"});
  const std::shared_ptr<Updater> updater = world.updater();
  const std::uint32_t rid = offered_rid(*updater);
  Events events;
  EXPECT_EQ(updater->download(rid, events.sink()), Failure{text::download_status(404)});
  EXPECT_TRUE(events.seen.empty());
  EXPECT_EQ(updater->download(rid + 40, events.sink()), Failure{text::unknown_update(rid + 40)});
  EXPECT_EQ(updater->install(rid + 40), Failure{text::unknown_update(rid + 40)});
}

TEST(UpdateInstall, AnInstallerThatCannotStartAnswersItsReason) {
  UpdateWorld world;
  const Bytes installer = installer_bytes(1000);
  world.publish("0.3.1", installer);
  world.installer->refusal = Failure{"cannot start the installer: Permission denied"};
  const std::shared_ptr<Updater> updater = world.updater();
  Events events;
  EXPECT_EQ(updater->download_and_install(offered_rid(*updater), events.sink()),
            Failure{text::install_failed("cannot start the installer: Permission denied")});
}

TEST(UpdateInstall, ABadPublicKeySettingRefusesEveryInstaller) {
  UpdateWorld world;
  world.publish("0.3.1", installer_bytes(1000));
  UpdaterSettings settings = world.settings();
  settings.pubkey = test_support::b64("untrusted comment: x\nRWQ=\n");
  const std::shared_ptr<Updater> updater = world.updater(settings);
  Events events;
  const std::optional<Failure> failure = updater->download(offered_rid(*updater), events.sink());
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->text.starts_with("the updater's public key is invalid: ")) << failure->text;
  EXPECT_TRUE(world.installer->installed.empty());
}

}  // namespace
}  // namespace kelo::updater
