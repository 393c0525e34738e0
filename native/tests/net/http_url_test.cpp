#include "net/http_url.hpp"

#include <gtest/gtest.h>

namespace kelo::net {
namespace {

TEST(CheckHttpUrl, AcceptsAbsoluteHttpAndHttpsUrls) {
  for (const char* text : {"http://127.0.0.1:8080/v1/me", "HTTPS://API.kelo.test/v1?x=1",
                           "https://[::1]/", "  https://example.com/\t"}) {
    SCOPED_TRACE(text);
    const Result<Url> url = check_http_url(text);
    ASSERT_TRUE(url.ok()) << url.failure();
    EXPECT_TRUE(url.value().scheme() == "http" || url.value().scheme() == "https");
  }
}

TEST(CheckHttpUrl, RefusesOtherSchemesAndUnparsableUrls) {
  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {"ftp://example.com/file", "unsupported scheme ftp"},
      {"WSS://example.com/v1/ws", "unsupported scheme wss"},
      {"file:///etc/hosts", "unsupported scheme file"},
      {"kelochat://c/name", "unsupported scheme kelochat"},
      {"mailto:someone@example.com", "unsupported scheme mailto"},
      {"/v1/me", "relative URL without a base"},
      {"https://example.com:70000/", "invalid port number"},
      {"", "relative URL without a base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Url> url = check_http_url(c.text);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.failure(), c.failure);
  }
}

}  // namespace
}  // namespace kelo::net
