#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_helpers.hpp"

namespace kelo::net {
namespace {

using test_support::echoed;
using test_support::fetch;
using test_support::seen_header;
using test_support::servers;
using ::testing::HasSubstr;

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      static const char* digits = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// A fixture URL that redirects with `code` to `target`.
std::string redirect(const std::string& from_base, int code, const std::string& target) {
  return from_base + "?code=" + std::to_string(code) + "&to=" + percent_encoded(target);
}

TEST(Redirects, TenAreFollowedTheEleventhFails) {
  const auto client = test_support::make_client();
  const auto ten = fetch(*client, {{"method", "GET"}, {"url", servers().http("/chain/10")}});
  ASSERT_TRUE(ten.json) << ten.failure.value_or("");
  EXPECT_EQ(ten.json->at("body"), "end of chain");

  const auto eleven = fetch(*client, {{"method", "GET"}, {"url", servers().http("/chain/11")}});
  ASSERT_TRUE(eleven.failure);
  EXPECT_THAT(*eleven.failure, HasSubstr("too many redirects"));
}

struct MethodCase {
  const char* name;
  int code;
  const char* method_after;
  bool body_kept;
};

class RedirectMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(RedirectMethod, ChangesMethodAndBodyByStatus) {
  const MethodCase& c = GetParam();
  const auto echo =
      echoed(fetch(*test_support::make_client(),
                   {{"method", "POST"},
                    {"url", redirect(servers().http("/redirect"), c.code, servers().http("/echo"))},
                    {"headers", {{"Content-Type", "text/plain"}}},
                    {"body", "payload"}}));
  EXPECT_EQ(echo.at("method"), c.method_after);
  EXPECT_EQ(echo.at("body"), c.body_kept ? "7061796c6f6164" : "");
  EXPECT_EQ(seen_header(echo, "content-type").has_value(), c.body_kept);
}

INSTANTIATE_TEST_SUITE_P(Redirects, RedirectMethod,
                         ::testing::Values(MethodCase{"moved_301", 301, "GET", false},
                                           MethodCase{"found_302", 302, "GET", false},
                                           MethodCase{"see_other_303", 303, "GET", false},
                                           MethodCase{"temporary_307", 307, "POST", true},
                                           MethodCase{"permanent_308", 308, "POST", true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Redirects, SameOriginRefererIsThePreviousUrlWithoutCredentialsOrFragment) {
  const std::string first = redirect(servers().http("/redirect"), 302, "/echo");
  const std::string with_credentials =
      "http://user:secret@" + first.substr(std::string("http://").size()) + "#frag";
  const auto echo =
      echoed(fetch(*test_support::make_client(), {{"method", "GET"}, {"url", with_credentials}}));
  EXPECT_EQ(seen_header(echo, "referer"), first);
}

TEST(Redirects, CrossOriginRefererIsTheOriginOnlyAndCredentialsAreDropped) {
  // A presigned URL carries its credential in the query: it must not travel to the next host.
  const std::string first =
      redirect(servers().http("/redirect"), 307, servers().other("/echo")) + "&X-Signature=s3cret";
  const auto echo = echoed(fetch(
      *test_support::make_client(),
      {{"method", "GET"},
       {"url", first},
       {"headers", {{"Authorization", "Bearer t"}, {"Cookie", "a=b"}, {"X-Other", "kept"}}}}));
  EXPECT_EQ(seen_header(echo, "referer"),
            "http://fixture.test:" + std::to_string(servers().port("http1")) + "/");
  EXPECT_EQ(seen_header(echo, "authorization"), std::nullopt);
  EXPECT_EQ(seen_header(echo, "cookie"), std::nullopt);
  EXPECT_EQ(seen_header(echo, "x-other"), "kept");
}

TEST(Redirects, SameHostKeepsCredentialHeaders) {
  const auto echo = echoed(fetch(*test_support::make_client(),
                                 {{"method", "GET"},
                                  {"url", redirect(servers().http("/redirect"), 302, "/echo")},
                                  {"headers", {{"Authorization", "Bearer t"}}}}));
  EXPECT_EQ(seen_header(echo, "authorization"), "Bearer t");
}

TEST(Redirects, HttpsToHttpSendsNoReferer) {
  const auto echo =
      echoed(fetch(*test_support::make_client(),
                   {{"method", "GET"},
                    {"url", redirect(servers().tls("/redirect"), 302, servers().http("/echo"))}}));
  EXPECT_EQ(seen_header(echo, "referer"), std::nullopt);
  EXPECT_EQ(echo.at("target"), "/echo");
}

TEST(Redirects, ToAnotherSchemeFails) {
  const auto answer =
      fetch(*test_support::make_client(),
            {{"method", "GET"}, {"url", redirect(servers().http("/redirect"), 302, "ftp://x/")}});
  ASSERT_TRUE(answer.failure);
  EXPECT_THAT(*answer.failure, HasSubstr("unsupported scheme ftp"));
}

}  // namespace
}  // namespace kelo::net
