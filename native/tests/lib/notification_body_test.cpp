#include "lib/notification_body.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(NotificationBody, EscapesOnlyForAServiceThatReadsMarkup) {
  struct Case {
    std::string text;
    std::string with_markup;
  };
  const Case cases[] = {
      {"a < b & c", "a &lt; b &amp; c"},
      {"<a href=\"https://x.test\">тут</a>", "&lt;a href=\"https://x.test\"&gt;тут&lt;/a&gt;"},
      {"<img src=\"file:///etc/passwd\"/>", "&lt;img src=\"file:///etc/passwd\"/&gt;"},
      {"&amp; already", "&amp;amp; already"},
      {"'quotes' \"stay\"", "'quotes' \"stay\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notification_body(c.text, true), c.with_markup) << c.text;
    EXPECT_EQ(notification_body(c.text, false), c.text);
  }
}

TEST(NotificationBody, MarkupIsReadFromTheCapabilities) {
  EXPECT_TRUE(reads_body_markup({"actions", "body", "body-markup", "persistence"}));
  EXPECT_FALSE(reads_body_markup({"actions", "body", "body-hyperlinks", "body-images"}));
  EXPECT_FALSE(reads_body_markup({}));
}

}  // namespace
}  // namespace kelo
