#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "context_gen/configuration.hpp"
#include "context_gen/web_page.hpp"

namespace fs = std::filesystem;
using namespace kelo::context_gen;

namespace {

const fs::path kFixtures = KELO_CONTEXT_FIXTURES;

Configuration fixture_configuration() {
  auto input = read_configuration(kFixtures / "config", kFixtures / "package.json");
  if (!input) throw std::runtime_error(input.failure());
  auto checked = check_configuration(input.value(), {});
  if (!checked) throw std::runtime_error(checked.failure());
  return std::move(checked).value();
}

// A built page in a fresh folder, removed again at the end of the test.
class PageFolder {
 public:
  explicit PageFolder(const std::map<std::string, std::string>& files)
      : root_(fs::temp_directory_path() /
              ("kelo-page-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    for (const auto& [path, content] : files) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path, std::ios::binary) << content;
    }
  }
  ~PageFolder() { fs::remove_all(root_); }
  const fs::path& path() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

const std::string kIndex =
    R"(<!doctype html><html><head><script type="module" crossorigin src="/assets/index-Ab3_x-9Z.js"></script></head><body></body></html>)";

struct PageCase {
  std::string name;
  std::map<std::string, std::string> files;
  std::string failure;  // empty: the page passes
};

std::vector<PageCase> page_cases() {
  return {
      {"expected_scripts",
       {{"index.html", kIndex},
        {"assets/index-Ab3_x-9Z.js", "import('./lazy-00000000.js')"},
        {"assets/lazy-00000000.js", "export {}"},
        {"assets/index-Ab3_x-9Z.js.map", "{}"}},
       ""},
      {"lazy_chunk_missing",
       {{"index.html", kIndex}, {"assets/index-Ab3_x-9Z.js", ""}},
       "missing: lazy;"},
      {"chunk_not_listed",
       {{"index.html", kIndex},
        {"assets/index-Ab3_x-9Z.js", ""},
        {"assets/lazy-00000000.js", ""},
        {"assets/update-11111111.js", ""}},
       "not listed: update;"},
      {"script_without_content_hash",
       {{"index.html", kIndex},
        {"assets/index-Ab3_x-9Z.js", ""},
        {"assets/lazy-00000000.js", ""},
        {"assets/plain.js", ""}},
       "/assets/plain.js is not named"},
      {"reference_to_missing_file",
       {{"index.html", kIndex + R"(<link rel="stylesheet" href="/assets/index-CDQ8kbfa.css">)"},
        {"assets/index-Ab3_x-9Z.js", ""},
        {"assets/lazy-00000000.js", ""}},
       "/index.html refers to /assets/index-CDQ8kbfa.css, which is missing"},
      {"window_page_missing",
       {{"main.html", kIndex}, {"assets/index-Ab3_x-9Z.js", ""}, {"assets/lazy-00000000.js", ""}},
       "window main shows index.html"},
  };
}

class PageCheck : public testing::TestWithParam<PageCase> {};

TEST_P(PageCheck, PassesOrFailsWithItsReason) {
  const PageFolder folder(GetParam().files);
  const auto page = read_page(folder.path(), fixture_configuration());
  if (GetParam().failure.empty()) {
    ASSERT_TRUE(page.ok()) << page.failure();
    EXPECT_EQ(page.value().files.size(), GetParam().files.size());
  } else {
    ASSERT_FALSE(page.ok());
    EXPECT_NE(page.failure().find(GetParam().failure), std::string::npos) << page.failure();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PageCheck, testing::ValuesIn(page_cases()),
                         [](const auto& test) { return test.param.name; });

TEST(Page, HashesScriptFilesAndInlineScripts) {
  // Digests from `printf 'alert(1)' | openssl dgst -sha256 -binary | base64` and of "".
  const std::string alert = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
  const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  const PageFolder folder({
      {"index.html", "<html><SCRIPT>alert(1)</SCRIPT>" + kIndex},
      {"other.html", "<script src=\"/assets/lazy-00000000.js\"></script>"},
      {"assets/index-Ab3_x-9Z.js", "alert(1)"},
      {"assets/lazy-00000000.js", ""},
  });
  const auto page = read_page(folder.path(), fixture_configuration());
  ASSERT_TRUE(page.ok()) << page.failure();
  // One per script file, in byte order ("'sha256-4" sorts before "'sha256-b").
  EXPECT_EQ(page.value().script_hashes, (std::vector<std::string>{empty, alert}));
  ASSERT_EQ(page.value().inline_scripts.size(), 2u);
  EXPECT_EQ(page.value().inline_scripts[0].document, "/index.html");
  EXPECT_EQ(page.value().inline_scripts[0].hashes, std::vector<std::string>{alert});
  EXPECT_EQ(page.value().inline_scripts[1].document, "/other.html");
  EXPECT_TRUE(page.value().inline_scripts[1].hashes.empty());
}

TEST(Page, ScriptNamesDropTheContentHash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/assets/index-Cj7DiYQ1.js", "index"},
      {"/assets/desktop-a-b_c-d_.js", "desktop"},  // the hash alphabet includes "-" and "_"
      {"/assets/web-platform-Cj7DiYQ1.js", "web-platform"},
      {"/assets/index.js", ""},
      {"/assets/index-Cj7DiYQ.js", ""},  // seven characters
      {"/assets/index_Cj7DiYQ1.js", ""},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(script_name(key), name) << key;
}

TEST(Page, ContentTypesOfTheServedKinds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-Cj7DiYQ1.js", "text/javascript"},  // module scripts need a script type
      {"/assets/index-CDQ8kbfa.css", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/assets/BQ-SA-Cj7DiYQ1.svg", "image/svg+xml"},
      {"/assets/inter-latin-wght-normal-Cj7DiYQ1.woff2", "font/woff2"},
      {"/assets/index-Cj7DiYQ1.js.map", "application/json"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/blob", "application/octet-stream"},
      {"/assets.d/blob", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
