// Checks that the test run is inside the loopback-only namespace of scripts/netns-run.sh. Outside
// it every test skips; nothing here ever sends a packet.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool inside_runner() {
  const char* flag = std::getenv("KELO_NETNS");
  return flag != nullptr && std::string_view(flag) == "1";
}

#define SKIP_OUTSIDE_RUNNER() \
  if (!inside_runner()) GTEST_SKIP() << "run through scripts/netns-run.sh"

std::vector<std::string> interface_names() {
  std::vector<std::string> names;
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return names;
  for (const struct if_nameindex* entry = list; entry->if_index != 0; ++entry) {
    names.emplace_back(entry->if_name);
  }
  if_freenameindex(list);
  return names;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(LoopbackNamespace, OnlyLoopbackExists) {
  SKIP_OUTSIDE_RUNNER();
  EXPECT_THAT(interface_names(), testing::ElementsAre("lo"));
}

TEST(LoopbackNamespace, LoopbackIsUpWithItsAddress) {
  SKIP_OUTSIDE_RUNNER();
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0) << std::strerror(errno);
  bool up = false;
  bool has_127_0_0_1 = false;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (std::string_view(entry->ifa_name) != "lo") continue;
    up = up || (entry->ifa_flags & IFF_UP) != 0;
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      has_127_0_0_1 = has_127_0_0_1 || address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
  }
  freeifaddrs(list);
  EXPECT_TRUE(up);
  EXPECT_TRUE(has_127_0_0_1);
}

// A UDP connect() only picks a route; it sends nothing. With no route off the machine it fails.
TEST(LoopbackNamespace, NoRouteLeavesTheMachine) {
  SKIP_OUTSIDE_RUNNER();
  ASSERT_THAT(interface_names(), testing::ElementsAre("lo")) << "not connecting outside";
  const FileDescriptor socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(socket_fd.get(), 0) << std::strerror(errno);
  sockaddr_in documentation_address{};  // TEST-NET-1, never routed on the internet either
  documentation_address.sin_family = AF_INET;
  documentation_address.sin_port = htons(9);
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.1", &documentation_address.sin_addr), 1);
  sockaddr generic{};
  static_assert(sizeof generic >= sizeof documentation_address);
  std::memcpy(&generic, &documentation_address, sizeof documentation_address);
  errno = 0;
  EXPECT_EQ(connect(socket_fd.get(), &generic, sizeof documentation_address), -1);
  EXPECT_EQ(errno, ENETUNREACH) << std::strerror(errno);
}

// The runner bind-mounts a hosts file of its own, marked on its first line, over the system's.
TEST(LoopbackNamespace, HostsFileIsTheRunnersOwn) {
  SKIP_OUTSIDE_RUNNER();
  std::ifstream hosts("/etc/hosts");
  ASSERT_TRUE(hosts.is_open());
  std::string first_line;
  std::getline(hosts, first_line);
  EXPECT_EQ(first_line, "# hosts of scripts/netns-run.sh");
  const std::string rest((std::istreambuf_iterator<char>(hosts)), {});
  EXPECT_THAT(rest, testing::HasSubstr("127.0.0.1 localhost\n"));
  EXPECT_THAT(rest, testing::HasSubstr("::1 localhost\n"));
}

}  // namespace
