#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http/http_clients.hpp"
#include "test_helpers.hpp"

namespace kelo::net {
namespace {

using test_support::fetch;
using test_support::servers;
using ::testing::HasSubstr;

nlohmann::json get(const std::string& url) {
  return {{"method", "GET"}, {"url", url}};
}

TEST(Tls, TrustsOnlyItsOwnStoreAndChecksTheName) {
  const auto good = fetch(*test_support::make_client(), get(servers().tls("/status/200")));
  ASSERT_TRUE(good.json) << good.failure.value_or("");
  EXPECT_EQ(good.json->at("status"), 200);

  const std::string wrong_host =
      "https://localhost:" + std::to_string(servers().port("tls_wrong_host")) + "/status/200";
  EXPECT_TRUE(fetch(*test_support::make_client(), get(wrong_host)).failure);

  // The compiled-in roots alone do not know the test PKI (nor does Debian's bundle count).
  HttpClientOptions builtin_only =
      test_support::test_options(test_support::CountingResolver{}.hook());
  builtin_only.tls = http_tls_config();
  const auto client = HttpClient::create(std::move(builtin_only));
  ASSERT_TRUE(client);
  EXPECT_TRUE(fetch(*client.value(), get(servers().tls("/status/200"))).failure);
}

HttpClientSeams loopback_seams() {
  HttpClientSeams seams;
  seams.trust = test_support::builtin_and_test_roots();
  seams.pinned_host = "tls.kelo.test";  // on the good certificate, unknown to the hosts file
  seams.pinned_addresses = {"127.0.0.1"};
  seams.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return seams;
}

TEST(Clients, BootstrapClientReachesThePinnedNameOnlyThroughItsAddresses) {
  const Result<SharedHttpClient> pinned = build_bootstrap_doh_client(loopback_seams());
  ASSERT_TRUE(pinned) << pinned.failure();
  const std::string url =
      "https://tls.kelo.test:" + std::to_string(servers().port("tls_good")) + "/status/200";
  const auto answer = fetch(*pinned.value(), get(url));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(answer.json->at("status"), 200);

  // The custom-endpoint client resolves through the system, which does not know that name.
  const Result<SharedHttpClient> custom = build_custom_doh_client(loopback_seams());
  ASSERT_TRUE(custom) << custom.failure();
  EXPECT_TRUE(fetch(*custom.value(), get(url)).failure);
}

TEST(Clients, DohClientsGiveUpAfterFourSeconds) {
  const Result<SharedHttpClient> custom = build_custom_doh_client(loopback_seams());
  ASSERT_TRUE(custom) << custom.failure();
  const std::string url =
      "http://127.0.0.1:" + std::to_string(servers().port("http1")) + "/delay/6000";
  const auto start = std::chrono::steady_clock::now();
  const auto answer = fetch(*custom.value(), {{"method", "GET"}, {"url", url}});
  ASSERT_TRUE(answer.failure);
  EXPECT_THAT(*answer.failure, HasSubstr("timed out"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::milliseconds(5800));  // the server answers at 6 s
}

TEST(Clients, MainClientResolvesThroughTheGivenResolver) {
  const test_support::CountingResolver resolver;
  const Result<SharedHttpClient> main = build_main_client(resolver.hook(), loopback_seams());
  ASSERT_TRUE(main) << main.failure();
  const auto answer = fetch(*main.value(), get(servers().http("/status/200")));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(*resolver.calls, 1);
}

// nghttpd speaks only HTTP/2, so an answer at all shows the request went over h2.
TEST(Http2, AnswerComesOverH2) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kelo-h2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "hello.txt") << "over h2";
  const unsigned port = 20000 + static_cast<unsigned>(::getpid() % 20000);
  const std::string pki = KELO_TEST_PKI_DIR;
  const test_support::FixtureProcess nghttpd(
      {KELO_NGHTTPD, "-d", root.string(), std::to_string(port), pki + "/good.key",
       pki + "/good-chain.pem"},
      false);
  ASSERT_TRUE(test_support::wait_for_port(port));
  const auto answer = fetch(*test_support::make_client(),
                            get("https://localhost:" + std::to_string(port) + "/hello.txt"));
  std::filesystem::remove_all(root);
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(answer.json->at("status"), 200);
  EXPECT_EQ(answer.json->at("body"), "over h2");
  EXPECT_THAT(answer.json->at("headers").value("server", ""), HasSubstr("nghttpd"));
}

}  // namespace
}  // namespace kelo::net
