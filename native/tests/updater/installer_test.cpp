/*
 * Tests the installer that writes an update's bytes into a per-user cache folder and starts them.
 * The fixture makes a fresh scratch root with mkdtemp and counts calls of the end callback in
 * ended_, so each test can see whether the program was told to end. Its script records the
 * arguments it was started with in a marker file.
 */
#include "updater/installer.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_signer.hpp"

namespace kelo::updater {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool wait_for_file(const fs::path& path) {
  // The script may write the marker after install has returned. This waits for a non-empty file,
  // polling every 50 ms for up to 100 tries, about 5 seconds.
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(path) && !read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  // lstat reports a link's own mode, not its target's. A failed call yields 0, which fails every
  // mode check.
  return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

class FileInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X in place, so the template must be a writable array.
    char scratch[] = "/tmp/kelo-installer-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root_ = scratch;
    folder_ = root_ / "cache" / "chat.kelo.app" / "updater";
    marker_ = root_ / "marker";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<Installer> installer() {
    return make_file_installer({folder_, "/opt/kelo/kelo-chat", [this] { ++ended_; }});
  }
  // A shell-script installer that writes its arguments to the marker file.
  Bytes script() const {
    return test_support::bytes_of("#!/bin/sh\necho \"$*\" > '" + marker_.string() + "'\n");
  }

  fs::path root_;
  fs::path folder_;
  fs::path marker_;
  int ended_ = 0;
};

TEST_F(FileInstallerTest, StartsThePrivateCopyPassivelyThenEndsTheProgram) {
  fs::create_directories(folder_);
  // The folder starts readable by others, so the test can see the installer narrow it to 0700.
  fs::permissions(folder_, fs::perms(0755));
  // An earlier kelo-update- copy must be removed, while a file with any other name is kept.
  std::ofstream(folder_ / "kelo-update-old") << "an earlier installer";
  std::ofstream(folder_ / "notes.txt") << "not ours to remove";

  const Bytes installer_file = script();
  const std::optional<Failure> failure = installer()->install(installer_file);
  // failure is dereferenced only inside the message, which gtest evaluates only when the assertion
  // fails, that is, when it holds a value.
  ASSERT_FALSE(failure.has_value()) << failure->text;
  EXPECT_EQ(ended_, 1);
  ASSERT_TRUE(wait_for_file(marker_));
  EXPECT_EQ(read_file(marker_), "--passive --relaunch /opt/kelo/kelo-chat\n");

  EXPECT_EQ(mode_of(folder_) & 07777, 0700U);
  EXPECT_FALSE(fs::exists(folder_ / "kelo-update-old"));
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
  int copies = 0;
  // Only files named kelo-update- count. There must be exactly one, owner-only, holding the
  // installer's bytes.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (!entry.path().filename().string().starts_with("kelo-update-")) continue;
    ++copies;
    EXPECT_EQ(mode_of(entry.path()) & 07777, 0700U);
    EXPECT_EQ(read_file(entry.path()), std::string(installer_file.begin(), installer_file.end()));
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(FileInstallerTest, AnInstallerThatCannotRunLeavesNothingAndTheProgramGoesOn) {
  const std::optional<Failure> failure =
      installer()->install(test_support::bytes_of("no interpreter line, not a program"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->text.starts_with("cannot start the installer: ")) << failure->text;
  EXPECT_EQ(ended_, 0);
  // fs::is_empty throws on a missing path, so this also requires the folder to exist with nothing
  // left in it.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(FileInstallerTest, RefusesAFolderThatIsALink) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directories(folder_.parent_path());
  // folder_ itself is a symlink to another folder. The installer must refuse it and write nothing
  // through it.
  fs::create_directory_symlink(root_ / "elsewhere", folder_);
  const std::optional<Failure> failure = installer()->install(script());
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->text.find("is not a folder of this user"), std::string::npos) << failure->text;
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_EQ(ended_, 0);
}

TEST(InstallerFolder, LivesInTheIdentifiersCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // setenv may invalidate getenv's pointer, so the old text is copied first. At the end the
  // variable is restored, or removed if it was unset.
  const std::string kept = saved != nullptr ? saved : "";
  setenv("XDG_CACHE_HOME", "/tmp/kelo-cache-test", 1);
  EXPECT_EQ(installer_folder("chat.kelo.app"),
            fs::path("/tmp/kelo-cache-test/chat.kelo.app/updater"));
  // A relative XDG_CACHE_HOME is ignored and HOME/.cache is used instead.
  setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(installer_folder("chat.kelo.app"),
            fs::path(std::getenv("HOME")) / ".cache/chat.kelo.app/updater");
  if (saved != nullptr) {
    setenv("XDG_CACHE_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace kelo::updater
