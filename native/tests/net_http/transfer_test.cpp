#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base64.hpp"
#include "net/http/status_reason.hpp"
#include "test_helpers.hpp"

namespace kelo::net {
namespace {

using test_support::download;
using test_support::fetch;
using test_support::seen_header;
using test_support::servers;
using test_support::upload;
using ::testing::HasSubstr;

Payload raw_upload(Bytes bytes,
                   std::initializer_list<std::pair<const char*, std::string>> headers) {
  RawBody raw{std::move(bytes), {}};
  for (const auto& [name, value] : headers) raw.headers.add(name, value);
  return Payload::from_raw(std::move(raw));
}

// What the fixture recorded under `key`.
nlohmann::json recalled(const std::string& key) {
  const auto answer = fetch(*test_support::make_client(),
                            {{"method", "GET"}, {"url", servers().http("/recall/" + key)}});
  return nlohmann::json::parse(answer.json.value().at("body").get<std::string>());
}

TEST(Upload, RawFormSendsPutWithoutContentTypeByDefault) {
  const auto answer =
      upload(*test_support::make_client(),
             raw_upload({1, 2, 255}, {{"x-kelo-url", servers().http("/record/raw")}}));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(*answer.json, 200);
  const nlohmann::json seen = recalled("raw");
  EXPECT_EQ(seen.at("method"), "PUT");
  EXPECT_EQ(seen.at("body"), "0102ff");
  EXPECT_EQ(seen_header(seen, "content-type"), std::nullopt);
  EXPECT_EQ(seen_header(seen, "expect"), std::nullopt);
}

TEST(Upload, RawFormTakesMethodAndContentTypeFromItsHeaders) {
  const auto answer = upload(*test_support::make_client(),
                             raw_upload({'a'}, {{"X-Kelo-Url", servers().http("/record/post")},
                                                {"x-kelo-method", "POST"},
                                                {"x-kelo-content-type", "image/png"}}));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  const nlohmann::json seen = recalled("post");
  EXPECT_EQ(seen.at("method"), "POST");
  EXPECT_EQ(seen_header(seen, "content-type"), "image/png");
}

TEST(Upload, AnswersAnyStatusAsTheNumber) {
  const auto client = test_support::make_client();
  for (int status : {404, 500}) {
    const auto answer = upload(
        *client, raw_upload({'a'}, {{"x-kelo-url",
                                     servers().http("/echo?status=" + std::to_string(status))}}));
    ASSERT_TRUE(answer.json) << answer.failure.value_or("");
    EXPECT_EQ(*answer.json, status);
  }
}

TEST(Upload, JsonFormDecodesStrictBase64) {
  const auto client = test_support::make_client();
  const auto answer = upload(*client, Payload::from_json({{"url", servers().http("/record/json")},
                                                          {"contentType", "text/plain"},
                                                          {"data", "aGk="}}));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  const nlohmann::json seen = recalled("json");
  EXPECT_EQ(seen.at("method"), "PUT");
  EXPECT_EQ(seen.at("body"), "6869");
  EXPECT_EQ(seen_header(seen, "content-type"), "text/plain");

  const auto empty =
      upload(*client, Payload::from_json({{"url", servers().http("/record/empty")}, {"data", ""}}));
  ASSERT_TRUE(empty.json) << empty.failure.value_or("");
  EXPECT_EQ(recalled("empty").at("body"), "");
}

struct UploadFailureCase {
  const char* name;
  bool raw;
  nlohmann::json json;  // for the JSON form; "URL" stands for a fixture URL
  std::vector<std::pair<const char*, std::string>> headers;  // for the raw form
  const char* expected;
};

class UploadFailure : public ::testing::TestWithParam<UploadFailureCase> {};

TEST_P(UploadFailure, FailsWithItsText) {
  const UploadFailureCase& c = GetParam();
  Payload payload = Payload::from_json(nlohmann::json::object());
  if (c.raw) {
    RawBody raw{{'a'}, {}};
    for (const auto& [name, value] : c.headers) {
      raw.headers.add(name, value == "URL" ? servers().http("/echo") : value);
    }
    payload = Payload::from_raw(std::move(raw));
  } else {
    nlohmann::json json = c.json;
    if (json.contains("url") && json["url"] == "URL") json["url"] = servers().http("/echo");
    payload = Payload::from_json(json);
  }
  const auto answer = upload(*test_support::make_client(), payload);
  ASSERT_TRUE(answer.failure) << answer.json.value_or(nullptr).dump();
  EXPECT_THAT(*answer.failure, HasSubstr(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, UploadFailure,
    ::testing::Values(
        UploadFailureCase{"raw_without_url",
                          true,
                          {},
                          {{"x-kelo-method", "bad method"}},
                          "missing x-kelo-url header"},
        UploadFailureCase{"raw_url_not_visible_ascii",
                          true,
                          {},
                          {{"x-kelo-url", "http://a\x01"}},
                          "missing x-kelo-url header"},
        UploadFailureCase{"raw_bad_method",
                          true,
                          {},
                          {{"x-kelo-url", "URL"}, {"x-kelo-method", "P T"}},
                          "invalid HTTP method"},
        UploadFailureCase{
            "raw_ftp", true, {}, {{"x-kelo-url", "ftp://x/"}}, "unsupported scheme ftp"},
        UploadFailureCase{"json_missing_data", false, {{"url", "URL"}}, {}, "`data`"},
        UploadFailureCase{"json_url_not_text", false, {{"url", 5}, {"data", ""}}, {}, "`url`"},
        UploadFailureCase{"json_bad_content_type",
                          false,
                          {{"url", "URL"}, {"data", ""}, {"contentType", "a\nb"}},
                          {},
                          "builder error"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Upload, ThreeCharacterDataGivesTheDecodersText) {
  const auto answer =
      upload(*test_support::make_client(),
             Payload::from_json({{"url", servers().http("/echo")}, {"data", "aGk"}}));
  ASSERT_TRUE(answer.failure);
  const Result<Bytes> decoded = base64::decode("aGk");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(*answer.failure, decoded.failure());
}

TEST(Download, AnswersTheBodyBytesOfA2xx) {
  const auto client = test_support::make_client();
  const auto answer = download(*client, servers().http("/bytes?hex=00ff10"));
  ASSERT_TRUE(answer.bytes) << answer.failure.value_or("");
  EXPECT_EQ(*answer.bytes, (Bytes{0x00, 0xff, 0x10}));

  const auto redirected = download(*client, servers().http("/chain/3"));
  ASSERT_TRUE(redirected.bytes) << redirected.failure.value_or("");
  EXPECT_EQ(std::string(redirected.bytes->begin(), redirected.bytes->end()), "end of chain");

  const auto no_content = download(*client, servers().http("/status/204"));
  ASSERT_TRUE(no_content.bytes) << no_content.failure.value_or("");
  EXPECT_TRUE(no_content.bytes->empty());
}

TEST(Download, StatusOutside2xxFailsWithCodeAndReason) {
  const auto client = test_support::make_client();
  const std::pair<int, const char*> cases[] = {
      {404, "HTTP 404 Not Found"},
      {304, "HTTP 304 Not Modified"},
      {203, nullptr},
      {418, "HTTP 418 I'm a teapot"},
      {413, "HTTP 413 Payload Too Large"},
      {429, "HTTP 429 Too Many Requests"},
      {599, "HTTP 599 <unknown status code>"},
      {500, "HTTP 500 Internal Server Error"},
  };
  for (const auto& [status, text] : cases) {
    const auto answer = download(*client, servers().http("/status/" + std::to_string(status)));
    if (text == nullptr) {
      EXPECT_TRUE(answer.bytes) << status;
    } else {
      EXPECT_EQ(answer.failure, text) << status;
    }
  }
  // And the client is still usable after a body it refused to read.
  EXPECT_TRUE(download(*client, servers().http("/status/200")).bytes);
}

TEST(Download, ReasonPhrasesOfTheHttpLibrary) {
  EXPECT_EQ(http::reason_phrase(203), "Non Authoritative Information");
  EXPECT_EQ(http::reason_phrase(308), "Permanent Redirect");
  EXPECT_EQ(http::reason_phrase(299), "<unknown status code>");
}

TEST(Download, RefusesOtherSchemes) {
  const auto answer = download(*test_support::make_client(), "ws://fixture.test/");
  EXPECT_EQ(answer.failure, "unsupported scheme ws");
}

}  // namespace
}  // namespace kelo::net
