#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = KELO_CONTEXT_FIXTURES;
const fs::path kDist = KELO_WEB_DIST_DIR;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run(const std::string& command, const fs::path& scratch) {
  const int raw = std::system((command + " >'" + (scratch / "stdout").string() + "' 2>'" +
                               (scratch / "stderr").string() + "'")
                                  .c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(scratch / "stdout"),
          read(scratch / "stderr")};
}

class Scratch {
 public:
  Scratch() : path_(fs::temp_directory_path() / ("kelo-tools-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string generator_command(const fs::path& dist, const fs::path& out) {
  return std::string(KELO_GENERATOR) + " --config '" + (kFixtures / "config").string() +
         "' --dist '" + dist.string() + "' --web-package '" +
         (kFixtures / "package.json").string() + "' --out '" + out.string() + "'";
}

TEST(Generator, WritesTheSourcesForAGoodPage) {
  const Scratch scratch;
  const fs::path dist = scratch.path() / "dist";
  write(dist / "index.html", R"(<script type="module" src="/assets/index-AAAAAAAA.js"></script>)");
  write(dist / "assets/index-AAAAAAAA.js", "import('./lazy-BBBBBBBB.js')");
  write(dist / "assets/lazy-BBBBBBBB.js", "export const x = 1;");
  const Outcome result = run(generator_command(dist, scratch.path() / "out"), scratch.path());
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* file :
       {"context_tables.cpp", "asset_index.cpp", "assets.S", "assets.blob", "window_icon.rgba"}) {
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "out" / file)) << file;
  }
  EXPECT_NE(read(scratch.path() / "out/assets.S").find(".incbin"), std::string::npos);
  EXPECT_NE(read(scratch.path() / "out/asset_index.cpp").find("\"/assets/lazy-BBBBBBBB.js\""),
            std::string::npos);
}

TEST(Generator, StopsTheBuildWithOneLine) {
  const Scratch scratch;
  const fs::path dist = scratch.path() / "dist";
  write(dist / "index.html", "<p>no scripts</p>");
  const Outcome result =
      run(generator_command(dist, scratch.path() / "out") + " --updater-endpoint " +
              "http://updates.example.org/download/latest.json",
          scratch.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("kelo-generate-context: ")) << result.err;
  EXPECT_NE(result.err.find("https"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "out" / "context_tables.cpp"));
}

TEST(ContextPrinter, PrintsTheBuiltContext) {
  const Scratch scratch;
  const Outcome result = run(std::string(KELO_CONTEXT_PRINTER) + " --decompress", scratch.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json context = nlohmann::json::parse(result.out);
  EXPECT_EQ(context["identity"]["productName"], "kelo chat");
  EXPECT_EQ(context["capabilities"][0]["allowedCommands"].size(), 127u);
  std::size_t files = 0;
  std::size_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += entry.file_size();
  }
  EXPECT_EQ(context["assets"]["count"], files);
  EXPECT_EQ(context["assets"]["totalSize"], bytes);
  const std::string served = context["cspServed"]["/index.html"];
  for (const auto& hash : context["assets"]["scriptHashes"]) {
    EXPECT_NE(served.find(hash.get<std::string>()), std::string::npos);
  }
}

}  // namespace
