// The resolver over the host's real DNS-over-HTTPS clients against a fake endpoint on loopback,
// and the real system resolver over the namespace's hosts file. Runs only inside
// scripts/netns-run.sh with --host tls.kelo.test=127.0.0.1 --host lan.kelo.test=127.0.0.3
// (the ctest entry starts it so).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doh_server.hpp"
#include "fakes.hpp"
#include "net/dns/dns_state.hpp"
#include "net/dns/http_doh_transport.hpp"
#include "net/http/http_clients.hpp"
#include "test_anchors.hpp"

namespace kelo::net::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// True only when KELO_NETNS is exactly "1". If it is unset or holds any other value, SetUp skips
// every test.
bool inside_runner() {
  const char* flag = std::getenv("KELO_NETNS");
  return flag != nullptr && std::string_view(flag) == "1";
}

// The endpoint's answers: app.kelo.test has an A and an AAAA record, every other name is
// unknown (Status 3).
FakeDohServer::Reply endpoint_reply(const std::string& target) {
  // The AAAA check must come first: "type=A" is a prefix of "type=AAAA", so the A check would also
  // match AAAA targets. find searches the whole target, so the custom endpoint's own "?ct=json&"
  // before the name still matches.
  if (target.find("name=app.kelo.test&type=AAAA") != std::string::npos) {
    return {200, doh_body(0, {{28, "2001:db8::10", 60}})};
  }
  if (target.find("name=app.kelo.test&type=A") != std::string::npos) {
    return {200, doh_body(0, {{5, "edge.kelo.test.", 60}, {1, "192.0.2.10", 60}})};
  }
  return {200, doh_body(3, {})};
}

HttpClientSeams loopback_seams() {
  HttpClientSeams seams;
  seams.trust = test_support::builtin_and_test_roots();
  // The default endpoint's host is pinned to 127.0.0.2, which the hosts file does not name:
  // reaching it proves the pin, not a lookup, chose the address.
  seams.pinned_host = "tls.kelo.test";
  seams.pinned_addresses = {"127.0.0.2"};
  // Clients built from these seams read every environment variable as absent, and they are given
  // no system proxy settings.
  seams.environment = [](std::string_view) { return std::optional<std::string>(); };
  seams.system_proxy_settings = nullptr;
  return seams;
}

class DnsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!inside_runner()) GTEST_SKIP() << "run through scripts/netns-run.sh";
    google_ = std::make_unique<FakeDohServer>("127.0.0.2", endpoint_reply);
    custom_ = std::make_unique<FakeDohServer>("127.0.0.1", endpoint_reply);
    Result<SharedHttpClient> bootstrap = build_bootstrap_doh_client(loopback_seams());
    Result<SharedHttpClient> custom = build_custom_doh_client(loopback_seams());
    // If either client fails to build, the fatal assertion ends SetUp and state_ stays null, so
    // the test body is not run.
    ASSERT_TRUE(bootstrap.ok() && custom.ok());
    DnsStateParts parts;
    parts.doh_client = doh_transport_over(bootstrap.value());
    parts.custom_client = doh_transport_over(custom.value());
    // The URL names tls.kelo.test for both servers. Only the port tells them apart, so it picks
    // the server the chosen address must reach.
    parts.google_endpoint = "https://tls.kelo.test:" + std::to_string(google_->port()) + "/resolve";
    state_ = std::make_unique<DnsState>(std::move(parts));
  }

  std::string custom_endpoint(const std::string& path) const {
    return "https://tls.kelo.test:" + std::to_string(custom_->port()) + path;
  }

  std::unique_ptr<FakeDohServer> google_;
  std::unique_ptr<FakeDohServer> custom_;
  std::unique_ptr<DnsState> state_;
};

TEST_F(DnsIntegration, DefaultModeQueriesThePinnedEndpoint) {
  // The name has mixed case and a trailing dot. The targets checked below show it was sent
  // lowercased and without the dot.
  Result<DnsResolution> answer = state_->resolve_host("App.Kelo.Test.");
  ASSERT_TRUE(answer.ok()) << answer.failure();
  // A addresses precede AAAA ones, and the CNAME's data is not taken as an address.
  EXPECT_THAT(answer.value().addresses, ElementsAre("192.0.2.10", "2001:db8::10"));
  EXPECT_EQ(answer.value().source, DnsSource::doh);
  std::vector<std::string> targets;
  for (const FakeDohServer::Seen& seen : google_->seen()) {
    targets.push_back(seen.target);
    EXPECT_THAT(seen.accept, ElementsAre("application/dns-json"));
  }
  EXPECT_THAT(targets, UnorderedElementsAre("/resolve?name=app.kelo.test&type=A",
                                            "/resolve?name=app.kelo.test&type=AAAA"));
  // A different spelling of the same name is answered from the cache.
  EXPECT_EQ(state_->resolve_host("app.kelo.test").value().source, DnsSource::cache);
}

TEST_F(DnsIntegration, CustomEndpointIsReachedByItsSystemName) {
  state_->set_dns_mode({DnsMode::Kind::kCustom, custom_endpoint("/dns-query?ct=json")});
  Result<DnsResolution> answer = state_->resolve_host("app.kelo.test");
  ASSERT_TRUE(answer.ok()) << answer.failure();
  EXPECT_EQ(answer.value().source, DnsSource::doh);
  EXPECT_THAT(answer.value().addresses, ElementsAre("192.0.2.10", "2001:db8::10"));
  ASSERT_FALSE(custom_->seen().empty());
  // rfind with position 0 is a starts-with check. The type is left open because the A and AAAA
  // requests may arrive in either order.
  EXPECT_EQ(custom_->seen().front().target.rfind("/dns-query?ct=json&name=app.kelo.test&type=", 0),
            0U);
  EXPECT_TRUE(google_->seen().empty());
}

TEST_F(DnsIntegration, UnknownNamesFallBackToTheHostsFile) {
  Result<DnsResolution> answer = state_->resolve_host("lan.kelo.test");
  ASSERT_TRUE(answer.ok()) << answer.failure();
  // The endpoint answers Status 3 for lan.kelo.test, so the address comes from the hosts file
  // entry 127.0.0.3.
  EXPECT_EQ(answer.value().source, DnsSource::systemFallback);
  EXPECT_THAT(answer.value().addresses, Contains("127.0.0.3"));

  Result<DnsResolution> gone = state_->resolve_host("gone.kelo.test");
  ASSERT_FALSE(gone.ok());
  // gone.kelo.test is known to neither resolver. The failure text starts with the normalised name,
  // and the system resolver's own message follows.
  EXPECT_EQ(gone.failure().rfind("system lookup for gone.kelo.test failed: ", 0), 0U)
      << gone.failure();
}

TEST_F(DnsIntegration, SystemModeAndLocalhostUseTheSystemResolver) {
  // localhost skips DNS-over-HTTPS entirely, so the source is system rather than systemFallback.
  Result<DnsResolution> local = state_->resolve_host("localhost");
  ASSERT_TRUE(local.ok()) << local.failure();
  EXPECT_EQ(local.value().source, DnsSource::system);
  EXPECT_THAT(local.value().addresses, Contains("127.0.0.1"));

  state_->set_dns_mode({DnsMode::Kind::kSystem, {}});
  Result<DnsResolution> lan = state_->resolve_host("lan.kelo.test");
  ASSERT_TRUE(lan.ok()) << lan.failure();
  EXPECT_EQ(lan.value().source, DnsSource::system);
  EXPECT_THAT(lan.value().addresses, Contains("127.0.0.3"));
  EXPECT_TRUE(google_->seen().empty());
}

TEST_F(DnsIntegration, ASilentEndpointCostsTheTimeLimitThenTheSystemAnswers) {
  FakeDohServer silent("127.0.0.1", [](const std::string&) {
    // This server answers only after 20 s, far beyond the per-query time limit.
    return FakeDohServer::Reply{200, doh_body(0, {}), std::chrono::seconds(20)};
  });
  state_->set_dns_mode(
      {DnsMode::Kind::kCustom, "https://tls.kelo.test:" + std::to_string(silent.port()) + "/q"});
  const auto start = std::chrono::steady_clock::now();
  Result<DnsResolution> answer = state_->resolve_host("lan.kelo.test");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer.ok()) << answer.failure();
  EXPECT_EQ(answer.value().source, DnsSource::systemFallback);
  // At least 3.5 s shows the time limit was waited out. Under 8 s shows the A and AAAA waits
  // overlapped, because the 4000 ms limit seen in resolver_test, taken twice in a row, would come
  // to 8 s.
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_LT(took, std::chrono::milliseconds(8000)) << "the two queries did not run at once";
}

}  // namespace
}  // namespace kelo::net::testing
