/*
 * Tests the HTTP client's fetch and download paths end to end against the local servers from
 * test_helpers: body charset decoding, the header map, what reaches the wire, request validation,
 * time limits, use of the client's resolver, reuse of one client across requests and threads, and
 * response size limits. Requests are JSON objects with method, url, headers, body and timeoutMs,
 * validated like the net_fetch command's arguments. Results arrive as an Outcome whose json, bytes
 * or failure the tests read, and most tests build a new client with make_client.
 */
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
using ::testing::StartsWith;

// A request object with only a method and a URL.
nlohmann::json get(const std::string& url) {
  return {{"method", "GET"}, {"url", url}};
}

// hex is sent as the hex query of the /bytes path. content_type travels in the query string, so
// its spaces and quotes are percent-encoded.
struct BodyCase {
  const char* name;
  const char* hex;
  const char* content_type;  // empty: none
  const char* expected;      // UTF-8
};

class BodyDecoding : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyDecoding, DecodesByTheCharsetOfTheContentType) {
  const BodyCase& c = GetParam();
  std::string path = std::string("/bytes?hex=") + c.hex;
  // An empty content_type has '\0' as its first character, so no ct parameter is added.
  if (*c.content_type != '\0') path += std::string("&ct=") + c.content_type;
  const test_support::Outcome answer =
      fetch(*test_support::make_client(), get(servers().http(path)));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(answer.json->at("status"), 200);
  EXPECT_EQ(answer.json->at("body"), c.expected);
}

// The cases cover these rules: a charset label decodes the body, even quoted; an unknown label or
// a missing content type means UTF-8; a byte order mark overrides the label and is removed; an
// invalid byte becomes the replacement character.
INSTANTIATE_TEST_SUITE_P(
    Fetch, BodyDecoding,
    ::testing::Values(
        BodyCase{"windows1251", "cff0e8e2e5f2", "text/plain;%20charset=windows-1251",
                 "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        BodyCase{"quoted_latin1_label", "e9", "text/plain;charset=%22latin1%22", "\xc3\xa9"},
        BodyCase{"unknown_label_is_utf8", "c3a9", "text/plain;charset=no-such-thing", "\xc3\xa9"},
        BodyCase{"no_content_type_is_utf8", "c3a9", "", "\xc3\xa9"},
        BodyCase{"utf8_bom_removed", "efbbbf6869", "text/plain;charset=windows-1251", "hi"},
        BodyCase{"utf16le_bom_wins", "fffe68006900", "text/plain", "hi"},
        BodyCase{"utf16be_bom_wins", "feff00680069", "text/plain", "hi"},
        BodyCase{"malformed_becomes_replacement", "61ff62", "text/plain",
                 "a\xef\xbf\xbd"
                 "b"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Statuses such as 404 and 500 come back as answers with their body, not as failures.
TEST(Fetch, AnyStatusIsAnAnswerWithItsBody) {
  const auto client = test_support::make_client();
  for (int status : {200, 404, 500}) {
    const auto answer = fetch(*client, get(servers().http("/status/" + std::to_string(status))));
    ASSERT_TRUE(answer.json) << answer.failure.value_or("");
    EXPECT_EQ(answer.json->at("status"), status);
    EXPECT_EQ(answer.json->at("body"), "status " + std::to_string(status));
  }
}

// Header names are lowercased, and a repeated name keeps its last value. Tabs are allowed inside
// values, but a value with non-ASCII bytes is dropped entirely, as x-accent shows.
TEST(Fetch, HeaderMapKeepsTheLastVisibleAsciiValuePerLowerCaseName) {
  const auto client = test_support::make_client();
  const auto answer = fetch(*client, get(servers().http("/headers")));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  const nlohmann::json& headers = answer.json->at("headers");
  EXPECT_EQ(headers.at("set-cookie"), "second=2");
  EXPECT_EQ(headers.at("x-tab"), "a\tb");
  EXPECT_EQ(headers.at("x-mixed-case"), "kept");

  const auto accented = fetch(*client, get(servers().http("/utf8-header")));
  ASSERT_TRUE(accented.json) << accented.failure.value_or("");
  EXPECT_EQ(accented.json->at("headers").at("x-plain"), "yes");
  EXPECT_FALSE(accented.json->at("headers").contains("x-accent"));
}

TEST(Fetch, SendsOnlyWhatTheRequestNamesPlusAcceptAny) {
  const auto client = test_support::make_client();
  const auto plain = echoed(fetch(*client, get(servers().http("/echo"))));
  EXPECT_EQ(seen_header(plain, "accept"), "*/*");
  for (const char* absent : {"user-agent", "accept-encoding", "cookie", "expect", "content-type"}) {
    EXPECT_EQ(seen_header(plain, absent), std::nullopt) << absent;
  }

  // 2 << 20 is 2097152 bytes. That size must still go out with content-length and without an
  // expect header.
  const std::string big_body(2 << 20, 'b');  // large enough for curl to want 100-continue
  const auto posted = echoed(
      fetch(*client, {{"method", "POST"},
                      {"url", servers().http("/echo")},
                      {"headers", {{"Accept", "application/json"}, {"X-Accent", "caf\xc3\xa9"}}},
                      {"body", big_body}}));
  EXPECT_EQ(seen_header(posted, "accept"), "application/json");
  EXPECT_EQ(seen_header(posted, "expect"), std::nullopt);
  EXPECT_EQ(seen_header(posted, "content-type"), std::nullopt);
  EXPECT_EQ(seen_header(posted, "content-length"), std::to_string(big_body.size()));
  // Python decodes header bytes as Latin-1: the two UTF-8 bytes arrive unchanged.
  EXPECT_EQ(seen_header(posted, "x-accent"), "caf\xc3\x83\xc2\xa9");
}

TEST(Fetch, MethodsGoOutAsWritten) {
  const auto client = test_support::make_client();
  // The method is sent exactly as given; lowercase "get" is not uppercased.
  for (const char* method : {"get", "PATCH", "DELETE", "X-CUSTOM"}) {
    const auto echo = echoed(
        fetch(*client, {{"method", method}, {"url", servers().http("/echo")}, {"body", "x"}}));
    EXPECT_EQ(echo.at("method"), method);
    // The echo reports the body in hex, so the one-byte body "x" shows as "78".
    EXPECT_EQ(echo.at("body"), "78") << method;
  }
}

struct RefusedCase {
  const char* name;
  nlohmann::json request;  // "URL" stands for the fixture's echo URL
  const char* failure_start;
};

class RefusedRequest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, FailsWithItsText) {
  nlohmann::json request = GetParam().request;
  // Requests whose url is "URL" go to /record/refused, and /recall/refused is asked afterwards. A
  // "null" body there means nothing was recorded.
  if (request.contains("url") && request["url"] == "URL")
    request["url"] = servers().http("/record/refused");
  const auto answer = fetch(*test_support::make_client(), request);
  // value_or(nullptr) lets the message dump an absent json without throwing.
  ASSERT_TRUE(answer.failure) << "answered " << answer.json.value_or(nullptr).dump();
  EXPECT_THAT(*answer.failure, StartsWith(GetParam().failure_start));
  // Nothing reached the server.
  const auto recalled = fetch(*test_support::make_client(), get(servers().http("/recall/refused")));
  EXPECT_EQ(recalled.json.value_or(nlohmann::json()).value("body", ""), "null");
}

// Every case is refused before sending. A scheme must be http or https and the URL absolute. The
// method must be a non-empty token. timeoutMs must be a non-negative integer, and headers must not
// be null. CR, LF, NUL and DEL in values, and a space in a name, are builder errors.
INSTANTIATE_TEST_SUITE_P(
    Fetch, RefusedRequest,
    ::testing::Values(
        RefusedCase{"ftp_scheme",
                    {{"method", "GET"}, {"url", "ftp://fixture.test/x"}},
                    "unsupported scheme ftp"},
        RefusedCase{"relative_url", {{"method", "GET"}, {"url", "/x"}}, "relative URL"},
        RefusedCase{
            "method_with_space", {{"method", "GE T"}, {"url", "URL"}}, "invalid HTTP method"},
        RefusedCase{"empty_method", {{"method", ""}, {"url", "URL"}}, "invalid HTTP method"},
        RefusedCase{
            "missing_method", {{"url", "URL"}}, "invalid args `request` for command `net_fetch`"},
        RefusedCase{"timeout_negative",
                    {{"method", "GET"}, {"url", "URL"}, {"timeoutMs", -1}},
                    "invalid args `request`"},
        RefusedCase{"timeout_fraction",
                    {{"method", "GET"}, {"url", "URL"}, {"timeoutMs", 1.5}},
                    "invalid args `request`"},
        RefusedCase{"headers_null",
                    {{"method", "GET"}, {"url", "URL"}, {"headers", nullptr}},
                    "invalid args `request`"},
        RefusedCase{
            "header_value_with_crlf",
            {{"method", "GET"}, {"url", "URL"}, {"headers", {{"X-A", "a\r\nX-Injected: 1"}}}},
            "builder error"},
        RefusedCase{
            "header_value_with_nul",
            {{"method", "GET"}, {"url", "URL"}, {"headers", {{"X-A", std::string("a\0b", 3)}}}},
            "builder error"},
        RefusedCase{"header_value_with_del",
                    {{"method", "GET"}, {"url", "URL"}, {"headers", {{"X-A", "a\x7f"}}}},
                    "builder error"},
        RefusedCase{"header_name_with_space",
                    {{"method", "GET"}, {"url", "URL"}, {"headers", {{"X A", "b"}}}},
                    "builder error"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Fetch, AcceptsNullOptionalsAndAnUpperCaseScheme) {
  const std::string url = servers().http("/echo");
  // substr(4) drops "http", so the scheme is sent as "HTTP". A null body and a null timeoutMs are
  // treated as absent.
  const auto answer = fetch(*test_support::make_client(), {{"method", "GET"},
                                                           {"url", "HTTP" + url.substr(4)},
                                                           {"body", nullptr},
                                                           {"timeoutMs", nullptr}});
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(answer.json->at("status"), 200);

  // The largest limit the field can carry is a long wait, not an overflowed deadline.
  const auto longest =
      fetch(*test_support::make_client(),
            {{"method", "GET"}, {"url", url}, {"timeoutMs", 18446744073709551615ULL}});
  ASSERT_TRUE(longest.json) << longest.failure.value_or("");
}

TEST(Fetch, TimeLimitFailsALateAnswer) {
  const auto client = test_support::make_client();
  const std::string url = servers().http("/delay/2000");
  const auto start = std::chrono::steady_clock::now();
  // The 500 ms limit must cut off the 2000 ms delay well before the server would answer.
  const auto answer = fetch(*client, {{"method", "GET"}, {"url", url}, {"timeoutMs", 500}});
  ASSERT_TRUE(answer.failure);
  EXPECT_THAT(*answer.failure, HasSubstr("timed out"));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1800));  // the server answers at 2 s
}

TEST(Fetch, TimeLimitCoversAllRedirectHops) {
  // Each hop alone fits the limit; together they do not.
  const std::string url =
      servers().http("/redirect?delay=600&to=/redirect%3Fdelay%3D600%26to%3D/status/200");
  const auto answer =
      fetch(*test_support::make_client(), {{"method", "GET"}, {"url", url}, {"timeoutMs", 1000}});
  ASSERT_TRUE(answer.failure) << answer.json.value_or(nullptr).dump();
  EXPECT_THAT(*answer.failure, HasSubstr("timed out"));
}

// Here timeoutMs 0 is an explicit limit of zero and fails at once. EarlierRequest's 0 instead
// means the field is left out.
TEST(Fetch, ZeroTimeLimitMeansNoTimeAtAll) {
  const auto answer =
      fetch(*test_support::make_client(),
            {{"method", "GET"}, {"url", servers().http("/echo")}, {"timeoutMs", 0}});
  ASSERT_TRUE(answer.failure);
  EXPECT_THAT(*answer.failure, HasSubstr("timed out"));
}

TEST(Fetch, EveryHopIsResolvedByOurResolver) {
  const test_support::CountingResolver resolver;
  const auto client = test_support::make_client(resolver.hook());
  // fixture.test exists only in our resolver, so an answer proves curl used our addresses.
  const auto answer = fetch(*client, get(servers().http("/chain/2")));
  ASSERT_TRUE(answer.json) << answer.failure.value_or("");
  EXPECT_EQ(answer.json->at("body"), "end of chain");
  // Three lookups were needed for the one fetch, because resolver.calls counts each lookup through
  // the hook.
  EXPECT_EQ(*resolver.calls, 3);

  // A name the resolver cannot answer fails with the resolver's own text.
  const auto failed = fetch(*client, get("http://nowhere.test:1/"));
  ASSERT_TRUE(failed.failure);
  EXPECT_THAT(*failed.failure, HasSubstr("no addresses for nowhere.test"));
}

// A client keeps its transfer handles between requests: nothing of one request (method, body,
// headers, limits) may reach the next.
struct EarlierRequest {
  const char* name;
  const char* method;
  const char* path;
  const char* body;  // nullptr: none
  int timeout_ms;    // 0: the client's own limit
};

class NextRequest : public ::testing::TestWithParam<EarlierRequest> {};

TEST_P(NextRequest, CarriesNothingOfTheOneBefore) {
  const EarlierRequest& c = GetParam();
  const auto client = test_support::make_client();
  nlohmann::json first = {
      {"method", c.method}, {"url", servers().http(c.path)}, {"headers", {{"X-Earlier", "1"}}}};
  if (c.body != nullptr) first["body"] = c.body;
  if (c.timeout_ms > 0) first["timeoutMs"] = c.timeout_ms;
  // Whether the earlier request succeeds or fails is deliberately ignored.
  static_cast<void>(fetch(*client, first));  // answered or failed, only the next one counts

  const auto next = fetch(*client, get(servers().http("/echo")));
  ASSERT_TRUE(next.json) << next.failure.value_or("");
  EXPECT_EQ(next.json->at("status"), 200);
  const nlohmann::json echo = echoed(next);
  EXPECT_EQ(echo.at("method"), "GET");
  // An empty body in the echo means no earlier body was resent.
  EXPECT_EQ(echo.at("body"), "");
  EXPECT_EQ(seen_header(echo, "x-earlier"), std::nullopt);
}

// redirected_post follows a 307, which keeps the method and body across the hop. timed_out ends
// the DELETE after 100 ms while the server waits 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Fetch, NextRequest,
    ::testing::Values(EarlierRequest{"post_with_body", "POST", "/echo", "payload", 0},
                      EarlierRequest{"custom_method", "PATCH", "/echo", "x", 0},
                      EarlierRequest{"head", "HEAD", "/echo", nullptr, 0},
                      EarlierRequest{"redirected_post", "POST", "/redirect?code=307&to=/echo",
                                     "payload", 0},
                      EarlierRequest{"timed_out", "DELETE", "/delay/1000", nullptr, 100}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Fetch, ConnectFailureNamesTheUrl) {
  // Nothing listens on port 1, so the connect fails, and the failure text must include the full
  // URL.
  const auto answer = fetch(*test_support::make_client(), get("http://127.0.0.1:1/x"));
  ASSERT_TRUE(answer.failure);
  EXPECT_THAT(*answer.failure, HasSubstr("http://127.0.0.1:1/x"));
}

}  // namespace
}  // namespace kelo::net

namespace kelo::net {
namespace {

// Eight threads send 20 requests each through one shared client, and all 160 must return status
// 200.
TEST(Fetch, OneClientServesManyThreadsAtOnce) {
  const auto client = test_support::make_client();
  const std::string url = test_support::servers().http("/status/200");
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        const auto answer = test_support::fetch(*client, {{"method", "GET"}, {"url", url}});
        if (answer.json && answer.json->at("status") == 200) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered, 160);
}

}  // namespace
}  // namespace kelo::net

namespace kelo::net {
namespace {

using test_support::servers;
using ::testing::EndsWith;

// A declared length is only a claim: nothing is set aside beyond the client's limit, and a body
// that passes the limit fails the request, declared or not.
TEST(BodyLimit, ALengthOrABodyBeyondTheLimitFailsTheRequest) {
  const auto small = [] {
    HttpClientOptions options = test_support::test_options(test_support::CountingResolver{}.hook());
    // This client's cap is 1024 bytes. standard keeps the default cap that appears in
    // beyond_standard, 1073741824 bytes.
    options.max_body_bytes = 1024;
    return HttpClient::create(std::move(options)).value();
  }();
  const auto standard = test_support::make_client();
  const std::string beyond_small = "the response body is larger than 1024 bytes";
  const std::string beyond_standard = "the response body is larger than 1073741824 bytes";
  struct Case {
    const char* path;
    const HttpClient* client;
    std::string failure;  // the end of the failure text; empty: the body arrives whole
  };
  // /claims/N declares length N, /big/N sends N bytes with a length, and /unsized/N sends N bytes
  // without one. N equal to the cap still arrives, so the cap is inclusive; one byte more fails.
  const Case cases[] = {
      {"/claims/900000000000", standard.get(), beyond_standard},
      {"/claims/1073741825", standard.get(), beyond_standard},
      {"/big/1025", small.get(), beyond_small},
      {"/unsized/1025", small.get(), beyond_small},
      {"/big/1024", small.get(), ""},
      {"/unsized/1024", small.get(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both fetch and download must enforce the same cap.
    for (const bool as_download : {false, true}) {
      const test_support::Outcome answer =
          as_download ? test_support::download(*c.client, servers().http(c.path))
                      : test_support::fetch(*c.client, get(servers().http(c.path)));
      if (c.failure.empty()) {
        EXPECT_FALSE(answer.failure) << *answer.failure;
      } else {
        ASSERT_TRUE(answer.failure) << "answered although beyond the limit";
        EXPECT_THAT(*answer.failure, EndsWith(c.failure));
      }
    }
  }
}

// A download's own limit lowers the client's for that call, and never raises it.
TEST(BodyLimit, ADownloadsLimitLowersTheClientsCap) {
  const auto small = [] {
    HttpClientOptions options = test_support::test_options(test_support::CountingResolver{}.hook());
    options.max_body_bytes = 1024;
    return HttpClient::create(std::move(options)).value();
  }();
  const auto standard = test_support::make_client();
  struct Case {
    const char* path;
    const HttpClient* client;
    nlohmann::json max_bytes;
    std::string failure;   // the end of the failure text
    std::size_t size = 0;  // without a failure: the body's length
  };
  // A per-call maxBytes of 100 lets exactly 100 bytes through and fails at 101, claimed or sent.
  // 4096 on the 1024 client still fails at 1025, and a null maxBytes falls back to the client's
  // cap.
  const Case cases[] = {
      {"/big/101", standard.get(), 100, "the response body is larger than 100 bytes"},
      {"/unsized/101", standard.get(), 100, "the response body is larger than 100 bytes"},
      {"/claims/900000000000", standard.get(), 100, "the response body is larger than 100 bytes"},
      {"/big/100", standard.get(), 100, "", 100},
      {"/unsized/100", standard.get(), 100, "", 100},
      {"/big/1025", small.get(), 4096, "the response body is larger than 1024 bytes"},
      {"/big/2000", standard.get(), nullptr, "", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.max_bytes.dump());
    const test_support::Outcome answer =
        test_support::download(*c.client, servers().http(c.path), c.max_bytes);
    if (c.failure.empty()) {
      ASSERT_FALSE(answer.failure) << *answer.failure;
      EXPECT_EQ(answer.bytes->size(), c.size);
    } else {
      ASSERT_TRUE(answer.failure) << "answered although beyond the limit";
      EXPECT_THAT(*answer.failure, EndsWith(c.failure));
    }
  }
  // maxBytes must be a JSON integer from 0 to 4294967295. A numeric string and -1 are refused with
  // exactly these texts.
  for (const auto& [max_bytes, failure] : std::vector<std::pair<nlohmann::json, std::string>>{
           {"100",
            "invalid args `maxBytes` for command `net_download`: expected an integer from 0 "
            "to 4294967295, found a string"},
           {-1,
            "invalid args `maxBytes` for command `net_download`: expected an integer from 0 "
            "to 4294967295, found -1"},
       }) {
    const test_support::Outcome answer =
        test_support::download(*standard, servers().http("/big/10"), max_bytes);
    ASSERT_TRUE(answer.failure);
    EXPECT_EQ(*answer.failure, failure);
  }
}

// Whatever the body's receiver throws stops in the transfer's callback, not in curl.
TEST(BodyLimit, AReceiverThatThrowsFailsOnlyItsRequest) {
  const auto client = test_support::make_client();
  OutgoingRequest request;
  request.method = "GET";
  request.url = parse_url(servers().http("/big/100000")).value();
  // The receiver throws on the first chunk it gets.
  request.stream = BodyStream{
      nullptr, [](std::span<const std::uint8_t>) -> bool { throw std::length_error("no room"); }};
  const Result<IncomingResponse> response = client->send(std::move(request));
  ASSERT_FALSE(response.ok());
  // The exception surfaces as this failure text rather than escaping send.
  EXPECT_THAT(response.failure(), EndsWith("internal error while reading the response"));
  // The same client still answers a later request after the throw.
  EXPECT_TRUE(test_support::fetch(*client, get(servers().http("/status/200"))).json);
}

}  // namespace
}  // namespace kelo::net
