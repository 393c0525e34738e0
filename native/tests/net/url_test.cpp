#include "net/url.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture_lines.hpp"

namespace kelo::net {
namespace {

std::string port_text(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

// Every case of the corpus against what Node's URL (the same standard) made of it.
TEST(Url, ParsesTheCorpusLikeNode) {
  const auto cases = test_support::read_fixture("url.expected.jsonl");
  ASSERT_GT(cases.size(), 100u);
  for (const nlohmann::json& c : cases) {
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input +
                 (c.contains("base") ? " base: " + c["base"].get<std::string>() : ""));
    std::optional<Url> base;
    if (c.contains("base")) {
      Result<Url> parsed_base = parse_url(c["base"].get<std::string>());
      ASSERT_TRUE(parsed_base.ok()) << parsed_base.failure();
      base = std::move(parsed_base).value();
    }
    const Result<Url> url = parse_url(input, base ? &*base : nullptr);
    if (c.contains("failure")) {
      EXPECT_FALSE(url.ok()) << "parsed as " << url.value().href();
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.failure();
    const Url& u = url.value();
    EXPECT_EQ(u.href(), c["href"]);
    EXPECT_EQ(u.scheme() + ":", c["protocol"]);
    EXPECT_EQ(u.username(), c["username"]);
    EXPECT_EQ(u.password(), c["password"]);
    EXPECT_EQ(u.hostname(), c["hostname"]);
    EXPECT_EQ(port_text(u), c["port"]);
    EXPECT_EQ(u.pathname(), c["pathname"]);
    EXPECT_EQ(u.search(), c["search"]);
    EXPECT_EQ(u.hash(), c["hash"]);

    // A serialised URL is a fixed point of the parser.
    const Result<Url> again = parse_url(u.href());
    ASSERT_TRUE(again.ok()) << again.failure();
    EXPECT_EQ(again.value().href(), u.href());
  }
}

struct FailureCase {
  const char* input;
  const char* text;
};

TEST(Url, DescribesWhyAUrlDoesNotParse) {
  const FailureCase cases[] = {
      {"/relative", "relative URL without a base"},
      {"https://example.com:65536/", "invalid port number"},
      {"https://example.com:8a/", "invalid port number"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[1::2::3]/", "invalid IPv6 address"},
      {"https://256.0.0.1/", "invalid IPv4 address"},
      {"https:///", "empty host"},
      {"https://user@/", "empty host"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://xn--a.com/", "invalid international domain name"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<Url> url = parse_url(c.input);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.failure(), c.text);
  }
}

TEST(Url, GivesTheHostAndPortAConnectionNeeds) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* bare_host;
    std::uint16_t port;
    const char* target;
  };
  const Case cases[] = {
      {"https://Example.COM/a?b#c", HostKind::kDomain, "example.com", 443, "/a?b"},
      {"http://[::1]:8080", HostKind::kIpv6, "::1", 8080, "/"},
      {"wss://0x7f.1/v1/ws", HostKind::kIpv4, "127.0.0.1", 443, "/v1/ws"},
      {"http://bücher.de:80/?", HostKind::kDomain, "xn--bcher-kva.de", 80, "/?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<Url> url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << url.failure();
    EXPECT_EQ(url.value().host_kind(), c.kind);
    EXPECT_EQ(url.value().bare_host(), c.bare_host);
    EXPECT_EQ(url.value().port_or_default(), c.port);
    EXPECT_EQ(url.value().request_target(), c.target);
  }
}

TEST(Url, RefererFormDropsCredentialsAndFragment) {
  const Result<Url> url = parse_url("https://user:secret@example.com:8443/p?q=1#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value().href_without_credentials_and_fragment(), "https://example.com:8443/p?q=1");
}

}  // namespace
}  // namespace kelo::net
