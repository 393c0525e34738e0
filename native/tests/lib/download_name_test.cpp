#include "ipc/download_name.hpp"

#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using kelo::ipc::download_file_name;
using kelo::ipc::unique_download_path;

TEST(DownloadName, KeepsTheNameButNeverAPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"отчёт 2026.pdf", "отчёт 2026.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b\\c.txt", "a_b_c.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {".hidden", "hidden"},
      {"  spaced name  ", "spaced name"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {std::string("nul\0byte", 8), "nul_byte"},
  };
  for (const auto& [suggested, saved] : cases) {
    EXPECT_EQ(download_file_name(suggested), saved) << suggested;
  }
}

TEST(DownloadName, DropsTheDirectionControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee.txt", "abcde.txt"},
      {"\u2066x\u2067y\u2068z\u2069.png", "xyz.png"},
      {"\u200Eleft\u200Fright\u061C.doc", "leftright.doc"},
      {"\u202E.bashrc", "bashrc"},
      {"\u2069\u202E", "download"},
      // Their neighbours in the same blocks stay.
      {"a\u200Db\u2060c\u2070.txt", "a\u200Db\u2060c\u2070.txt"},
      {"a\u2010b\u2029c\u202Fd\u2065e\u206A.txt", "a\u2010b\u2029c\u202Fd\u2065e\u206A.txt"},
      {"ملف\u061Bا.pdf", "ملف\u061Bا.pdf"},
  };
  for (const auto& [suggested, saved] : cases) {
    EXPECT_EQ(download_file_name(suggested), saved) << suggested;
  }
}

TEST(DownloadName, ShortensLongNamesToWholeCharactersKeepingTheExtension) {
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "ж";  // 2 bytes each
  const std::string saved = download_file_name(cyrillic + ".pdf");
  EXPECT_EQ(saved.size(), 254U);  // 125 whole letters and ".pdf"; the 126th would not fit
  EXPECT_EQ(saved.substr(saved.size() - 4), ".pdf");
  EXPECT_EQ(saved.substr(0, 250), cyrillic.substr(0, 250));

  const std::string long_extension = "a." + std::string(300, 'b');
  EXPECT_EQ(download_file_name(long_extension), long_extension.substr(0, 255));
}

TEST(DownloadName, NumbersTheNameUntilItIsFree) {
  std::set<std::string> taken{"/home/u/Downloads/photo.png", "/home/u/Downloads/photo (1).png"};
  const auto exists = [&](const std::string& path) { return taken.count(path) > 0; };
  EXPECT_EQ(unique_download_path("/home/u/Downloads", "photo.png", exists),
            "/home/u/Downloads/photo (2).png");
  EXPECT_EQ(unique_download_path("/home/u/Downloads/", "notes", exists), "/home/u/Downloads/notes");
  taken.insert("/d/archive.tar");
  EXPECT_EQ(unique_download_path("/d", "archive.tar", exists), "/d/archive (1).tar");

  // A name at the limit makes room for its number.
  const std::string full = std::string(251, 'x') + ".png";
  taken.insert("/d/" + full);
  const auto next = unique_download_path("/d", full, exists);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, "/d/" + std::string(247, 'x') + " (1).png");

  const auto everything = [](const std::string&) { return true; };
  EXPECT_EQ(unique_download_path("/d", "a.txt", everything), std::nullopt);
}

}  // namespace
