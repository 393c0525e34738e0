#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result.hpp"

namespace kelo::updater {

// Runs a verified installer the way the Windows build does: the installer starts on its own in
// its passive mode (progress, no questions) and is asked to start the program again when it is
// done, and the program ends at once with exit code 0.
class Installer {
 public:
  virtual ~Installer() = default;
  // Returns only when the installer could not be started (its failure) or when the end of the
  // program is a test's stand-in (nullopt).
  virtual std::optional<Failure> install(std::span<const std::uint8_t> installer) = 0;
};

// The arguments an installer is started with, after its own path: the passive mode and the
// program to start again when it is done.
std::vector<std::string> installer_arguments(const std::string& program);

struct FileInstallerOptions {
  // A private folder (made 0700) that receives the installer file.
  std::filesystem::path folder;
  // The program the installer starts again (this executable).
  std::string program;
  // Ends the program; the default flushes the standard streams and exits with status 0.
  std::function<void()> end_program;
};

// Writes the installer to a new file in the private folder (earlier installers there are
// removed), makes it executable only for its owner, starts it detached in a session of its own
// with the passive arguments, then ends the program.
std::unique_ptr<Installer> make_file_installer(FileInstallerOptions options);

// The folder the updater keeps its installer in: "updater" in the identifier's folder of the
// user's cache ($XDG_CACHE_HOME, else ~/.cache).
std::filesystem::path installer_folder(const std::string& identifier);

// This executable's path.
std::string running_program();

}  // namespace kelo::updater
