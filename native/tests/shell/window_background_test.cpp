/*
 * Checks that a desktop theme's name and its prefer-dark flag decide dark mode. It also checks
 * that the window colour for each mode equals the --bg that the stylesheet at KELO_WEB_STYLESHEET
 * gives that mode, compared as six hex digits.
 */
#include "shell/window_background.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string_view theme;
  bool prefer_dark_variant;
  bool dark;
};

class PrefersDark : public testing::TestWithParam<Case> {};

TEST_P(PrefersDark, FollowsTheDesktopTheme) {
  const Case& c = GetParam();
  EXPECT_EQ(kelo::shell::prefers_dark(c.theme, c.prefer_dark_variant), c.dark) << c.theme;
}

// The flag alone turns dark on. By name, a -dark or :dark suffix in either case does too, but a
// name merely starting with Dark, a bare dark, or an empty name does not.
INSTANTIATE_TEST_SUITE_P(Themes, PrefersDark,
                         testing::Values(Case{"Adwaita", false, false}, Case{"Adwaita", true, true},
                                         Case{"Adwaita-dark", false, true},
                                         Case{"Adwaita:dark", false, true},
                                         Case{"Yaru-Dark", false, true},
                                         Case{"Darkly", false, false}, Case{"dark", false, false},
                                         Case{"", false, false}));

// The page's --bg of each theme, as its stylesheet writes it: the window must match what the
// page paints over it.
std::string stylesheet_background(bool dark) {
  std::ifstream file(KELO_WEB_STYLESHEET);
  std::stringstream text;
  text << file.rdbuf();
  const std::string css = text.str();
  // The light value is the first --bg after :root, and the dark one is the first after the dark
  // data-theme rule. A missing block or value gives an empty text, which no colour matches.
  const std::size_t block = dark ? css.find("[data-theme='dark'] {") : css.find(":root {");
  const std::size_t at = css.find("--bg: #", block);
  // The seven skipped characters are "--bg: #", so "--bg: #1a2b3c" yields "1a2b3c".
  return block == std::string::npos || at == std::string::npos ? "" : css.substr(at + 7, 6);
}

std::string hex(const GdkRGBA& colour) {
  char text[8];
  // Each channel is scaled by 255 and rounded by adding 0.5, so 0.5 becomes 128.0 and prints as
  // 80. The buffer holds six digits and the terminating NUL.
  std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<int>(colour.red * 255 + 0.5),
                static_cast<int>(colour.green * 255 + 0.5),
                static_cast<int>(colour.blue * 255 + 0.5));
  return text;
}

TEST(PageBackground, IsThePagesBackgroundOfTheTheme) {
  for (const bool dark : {false, true}) {
    const GdkRGBA colour = kelo::shell::page_background(dark);
    EXPECT_EQ(hex(colour), stylesheet_background(dark)) << (dark ? "dark" : "light");
    EXPECT_EQ(colour.alpha, 1.0);
  }
}

}  // namespace
