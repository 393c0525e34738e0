#include "net/media_type.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture_lines.hpp"

namespace kelo::net {
namespace {

// Every case of the corpus against Node's util.MIMEType (the same standard).
TEST(MediaType, ParsesTheCorpusLikeNode) {
  const auto cases = test_support::read_fixture("media_type.expected.jsonl");
  ASSERT_GT(cases.size(), 20u);
  for (const nlohmann::json& c : cases) {
    const std::string input = c["input"];
    SCOPED_TRACE(input);
    const std::optional<MediaType> parsed = parse_media_type(input);
    if (c.contains("failure")) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->type, c["type"]);
    EXPECT_EQ(parsed->subtype, c["subtype"]);
    nlohmann::json parameters = nlohmann::json::array();
    for (const auto& [name, value] : parsed->parameters) parameters.push_back({name, value});
    EXPECT_EQ(parameters, c["parameters"]);
  }
}

TEST(MediaType, FindsTheCharsetOfAContentType) {
  struct Case {
    const char* content_type;
    const char* charset;
  };
  const Case cases[] = {
      {"text/plain; charset=windows-1251", "windows-1251"},
      {"text/html;CHARSET=\"KOI8-R\"", "KOI8-R"},
      {"application/json", ""},
      {"not a media type; charset=utf-16le", ""},
      {"text/plain; charset=\xC3\xA9", ""},  // not visible ASCII: ignored whole
      {"text/plain;\tcharset=gbk", "gbk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(charset_of_content_type(c.content_type), c.charset);
  }
}

}  // namespace
}  // namespace kelo::net
