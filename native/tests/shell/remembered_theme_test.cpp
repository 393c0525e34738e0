/*
 * Tests how a theme choice is saved to a file and read back, and how a remembered choice combines
 * with the desktop's dark setting. The fixture gives each test a temporary folder named after the
 * test. It removes that folder before and after the test, and a test writes only below its data
 * subfolder.
 */
#include "shell/remembered_theme.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using kelo::shell::ThemeChoice;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

class RememberedTheme : public testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the test keeps tests apart. Leftovers of an earlier run are removed,
    // so each test starts with neither the file nor the data folder.
    folder_ = fs::temp_directory_path() /
              ("kelo-theme-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path() const { return (folder_ / "data" / "window-theme").string(); }
  void write_raw(std::string_view text) const {
    fs::create_directories(folder_ / "data");
    std::ofstream(path(), std::ios::binary) << text;
  }

  fs::path folder_;
};

TEST_F(RememberedTheme, AChoiceWrittenIsReadBackAtTheNextStart) {
  // A missing file reads as no choice. The writes below must succeed even though SetUp left no
  // data folder to write into.
  EXPECT_EQ(kelo::shell::read_theme_choice(path()), std::nullopt);
  for (const ThemeChoice choice : {ThemeChoice::kDark, ThemeChoice::kLight, ThemeChoice::kSystem}) {
    ASSERT_TRUE(kelo::shell::write_theme_choice(path(), choice));
    EXPECT_EQ(kelo::shell::read_theme_choice(path()), choice);
  }
}

TEST_F(RememberedTheme, AnythingButAChoiceIsIgnored) {
  // Only the exact word counts. Another case, spaces, extra lines, a longer word, a carriage
  // return or a NUL byte all make the file read as no choice; the sv literal keeps the NUL as a
  // fifth character.
  for (const std::string_view text :
       {""sv, "\n"sv, "Dark"sv, "dark "sv, " dark"sv, "dark\n\n"sv, "darkness"sv, "dark\0"sv,
        "light\r\n"sv, "dark\ndark\ndark\ndark\n"sv}) {
    write_raw(text);
    EXPECT_EQ(kelo::shell::read_theme_choice(path()), std::nullopt) << '"' << text << '"';
  }
  write_raw("dark");
  EXPECT_EQ(kelo::shell::read_theme_choice(path()), ThemeChoice::kDark);
}

TEST(StartsDark, TheRememberedChoiceWinsOverTheDesktop) {
  struct Case {
    std::optional<ThemeChoice> remembered;
    bool desktop_dark;
    bool dark;
  };
  // A remembered dark or light decides alone. System, like having no choice at all, follows the
  // desktop.
  for (const Case& c :
       {Case{ThemeChoice::kDark, false, true}, Case{ThemeChoice::kLight, true, false},
        Case{ThemeChoice::kSystem, true, true}, Case{ThemeChoice::kSystem, false, false},
        Case{std::nullopt, true, true}, Case{std::nullopt, false, false}}) {
    EXPECT_EQ(kelo::shell::starts_dark(c.remembered, c.desktop_dark), c.dark);
  }
}

}  // namespace
