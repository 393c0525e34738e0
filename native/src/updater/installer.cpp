#include "updater/installer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kelo::updater {
namespace {

constexpr const char* kFilePrefix = "kelo-update-";

// An owned file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  int close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ready_ = posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ready_) posix_spawnattr_destroy(&attributes_);
  }
  bool ready() const { return ready_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ready_ = false;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ready_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (ready_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ready() const { return ready_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ready_ = false;
};

Failure system_failure(const std::string& what, int error) {
  return Failure{"cannot " + what + ": " + std::strerror(error)};
}

// The folder exists, is a real folder of ours and no one else can enter it.
std::optional<Failure> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error)
    return Failure{"cannot create " + folder.parent_path().string() + ": " + error.message()};
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_failure("create " + folder.string(), errno);
  }
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) return system_failure("read " + folder.string(), errno);
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
    return Failure{folder.string() + " is not a folder of this user"};
  }
  if ((status.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    return system_failure("make " + folder.string() + " private", errno);
  }
  return std::nullopt;
}

void remove_earlier_installers(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(kFilePrefix)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

Result<std::string> write_installer(const std::filesystem::path& folder,
                                    std::span<const std::uint8_t> installer) {
  std::string path = (folder / (std::string(kFilePrefix) + "XXXXXX")).string();
  Descriptor file(mkostemp(path.data(), O_CLOEXEC));  // 0600 until it is complete
  if (file.get() < 0) return system_failure("create the installer file", errno);
  std::size_t written = 0;
  while (written < installer.size()) {
    const ssize_t count = write(file.get(), installer.data() + written, installer.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = errno;
      unlink(path.c_str());
      return system_failure("write the installer file", error);
    }
    written += static_cast<std::size_t>(count);
  }
  if (fsync(file.get()) != 0 || fchmod(file.get(), 0700) != 0 || file.close() != 0) {
    const int error = errno;
    unlink(path.c_str());
    return system_failure("finish the installer file", error);
  }
  return path;
}

class FileInstaller final : public Installer {
 public:
  explicit FileInstaller(FileInstallerOptions options) : options_(std::move(options)) {
    if (!options_.end_program) {
      options_.end_program = [] {
        std::fflush(nullptr);
        _exit(0);
      };
    }
  }

  std::optional<Failure> install(std::span<const std::uint8_t> installer) override {
    if (std::optional<Failure> failure = make_private_folder(options_.folder)) return failure;
    remove_earlier_installers(options_.folder);
    Result<std::string> path = write_installer(options_.folder, installer);
    if (!path) return std::move(path).take_failure();
    if (std::optional<Failure> failure = start(path.value())) {
      unlink(path.value().c_str());
      return failure;
    }
    options_.end_program();
    return std::nullopt;
  }

 private:
  std::optional<Failure> start(const std::string& path) {
    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (!attributes.ready() || !actions.ready()) return Failure{"cannot prepare the installer"};
    // A session of its own: the installer outlives this program and whatever signals its group.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> arguments = installer_arguments(options_.program);
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn reports a failed exec as its result, so the program ends only after the
    // installer really runs.
    const int error =
        posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) return system_failure("start the installer", error);
    return std::nullopt;
  }

  FileInstallerOptions options_;
};

}  // namespace

std::vector<std::string> installer_arguments(const std::string& program) {
  return {"--passive", "--relaunch", program};
}

std::unique_ptr<Installer> make_file_installer(FileInstallerOptions options) {
  return std::make_unique<FileInstaller>(std::move(options));
}

std::filesystem::path installer_folder(const std::string& identifier) {
  std::filesystem::path cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else {
    const char* home = std::getenv("HOME");
    cache = std::filesystem::path(home != nullptr ? home : "/") / ".cache";
  }
  return cache / identifier / "updater";
}

std::string running_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace kelo::updater
