#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "shell/plugin.hpp"
#include "shell/shell.hpp"

// One running instance per application identifier and session: the first instance holds an
// abstract Unix socket named after the identifier; a second start finds it taken, forwards its
// working directory and arguments there, and exits with status 0.
namespace kelo::shell {
namespace {

constexpr char kSeparator = '|';

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name (leading NUL): nothing on disk, gone with the process.
  const std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

std::string working_directory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// "cwd|program|arg|arg" as the second start sends it.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find(kSeparator, start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstance on_second_instance)
      : on_second_instance_(std::move(on_second_instance)) {}
  ~SingleInstancePlugin() override {
    if (source_ != 0) g_source_remove(source_);
  }

  std::string_view name() const override { return "single-instance"; }

  std::optional<Failure> init(App& app) override {
    app_ = &app;
    socklen_t length = 0;
    const std::string name = app.config().identity.identifier + "-sim";
    const sockaddr_un address = address_of(name, length);
    FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return Failure{std::string("socket: ") + std::strerror(errno)};
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (listen(listener.get(), 8) != 0) {
        return Failure{std::string("listen: ") + std::strerror(errno)};
      }
      fd_ = listener.release();
      source_ = g_unix_fd_add(fd_, G_IO_IN, on_connection, this);
      return std::nullopt;
    }
    if (errno != EADDRINUSE) return Failure{std::string("bind: ") + std::strerror(errno)};
    forward_and_exit(address, length);
    return std::nullopt;  // no first instance answered: go on as an ordinary one
  }

  std::optional<CommandReply> handle(std::string_view, const Arguments&, PluginCall&) override {
    return std::nullopt;
  }

 private:
  void forward_and_exit(const sockaddr_un& address, socklen_t length) {
    FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0 ||
        connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      return;
    }
    std::string text = working_directory();
    text += kSeparator;
    text += "kelo-chat";
    for (const std::string& argument : app_->options().arguments) {
      text += kSeparator;
      text += argument;
    }
    text.push_back('\0');
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t written = write(connection.get(), text.data() + sent, text.size() - sent);
      if (written <= 0) break;
      sent += static_cast<std::size_t>(written);
    }
    std::fflush(nullptr);
    _exit(0);
  }

  static gboolean on_connection(gint fd, GIOCondition, gpointer self) {
    FileDescriptor connection(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) return G_SOURCE_CONTINUE;
    // The second start writes one short message and closes; do not wait on a silent peer.
    timeval limit{1, 0};
    setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buffer[4096];
    while (true) {
      const ssize_t read_bytes = read(connection.get(), buffer, sizeof buffer);
      if (read_bytes <= 0) break;
      text.append(buffer, static_cast<std::size_t>(read_bytes));
    }
    if (!text.empty() && text.back() == '\0') text.pop_back();
    std::vector<std::string> parts = split(text);
    if (parts.size() < 2) return G_SOURCE_CONTINUE;
    const std::string directory = parts.front();
    // The argument list after the program path.
    std::vector<std::string> arguments(parts.begin() + 2, parts.end());
    auto& plugin = *static_cast<SingleInstancePlugin*>(self);
    plugin.on_second_instance_(*plugin.app_, arguments, directory);
    return G_SOURCE_CONTINUE;
  }

  SecondInstance on_second_instance_;
  App* app_ = nullptr;
  int fd_ = -1;  // kept open for the life of the process
  guint source_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstance on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace kelo::shell
