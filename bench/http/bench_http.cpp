// Figures of net_fetch and net_download on loopback, printed for a person to read (not a test):
//   - requests per second and median latency of a small GET through the command body, over
//     HTTP/1.1 (http_fixture.py) and HTTP/2 (nghttpd), beside the curl tool fetching the same
//     URL in one process over one kept-alive connection;
//   - peak memory of a 100 MiB net_download against the body's size.
// Run it with bench/http/run.sh (inside the loopback-only namespace).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command/arguments.hpp"
#include "fixture_process.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_commands.hpp"
#include "net/http/system_resolve.hpp"
#include "test_anchors.hpp"

namespace {

using namespace kelo;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 2000;
constexpr std::size_t kDownloadBytes = std::size_t{100} << 20;

std::shared_ptr<net::HttpClient> make_client() {
  return net::HttpClient::create(
             net::HttpClientOptions{
                 net::http::system_resolve,
                 net::http_tls_config(net::test_support::builtin_and_test_roots()),
                 {},
                 std::chrono::seconds(10),
                 std::chrono::seconds(60)})
      .value();
}

struct Figures {
  double per_second = 0;
  double median_ms = 0;
};

Figures figures_of(std::vector<double> latencies_ms, double total_s) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  return {static_cast<double>(latencies_ms.size()) / total_s,
          latencies_ms[latencies_ms.size() / 2]};
}

Figures bench_fetch(const net::HttpClient& client, const std::string& url) {
  const Payload payload = Payload::from_json({{"request", {{"method", "GET"}, {"url", url}}}});
  const Arguments arguments("net_fetch", payload);
  if (net_fetch(arguments, client).is_failure()) {  // warm-up, and a check that it works at all
    std::fprintf(stderr, "net_fetch %s failed\n", url.c_str());
    std::exit(1);
  }
  std::vector<double> latencies;
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    const auto before = Clock::now();
    const CommandReply reply = net_fetch(arguments, client);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (reply.is_failure()) std::exit(1);
  }
  return figures_of(std::move(latencies),
                    std::chrono::duration<double>(Clock::now() - start).count());
}

// The curl tool, one process, the URL kRequests times over one kept-alive connection.
Figures bench_curl(const std::string& url, bool http2) {
  std::string command = std::string(KELO_CURL) + " -s -w '%{time_total}\\n' " +
                        (http2 ? "--http2 " : "--http1.1 ") + "--cacert " + KELO_TEST_PKI_DIR +
                        "/root.pem";
  for (int i = 0; i < kRequests; ++i) command += " -o /dev/null '" + url + "'";
  const auto start = Clock::now();
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) std::exit(1);
  std::vector<double> latencies;
  double total = 0;
  // time_total is per transfer, measured from that transfer's start.
  while (std::fscanf(output, "%lf", &total) == 1) {
    latencies.push_back(total * 1000.0);
  }
  pclose(output);
  if (latencies.empty()) std::exit(1);
  return figures_of(std::move(latencies),
                    std::chrono::duration<double>(Clock::now() - start).count());
}

// Peak resident memory (KiB) of a child that builds a client and, when `url` is set, downloads.
long child_peak_kib(const std::string& url) {
  const pid_t pid = fork();
  if (pid == 0) {
    const auto client = make_client();
    if (!url.empty()) {
      const Payload payload = Payload::from_json({{"url", url}});
      const CommandReply reply = net_download(Arguments("net_download", payload), *client);
      const auto* bytes = std::get_if<BinaryAnswer>(&reply.content());
      _exit(bytes != nullptr && bytes->bytes.size() == kDownloadBytes ? 0 : 1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void print(const char* what, const Figures& ours, const Figures& tool) {
  std::printf(
      "%-10s net_fetch %8.0f req/s  median %6.3f ms | curl tool %8.0f req/s  median %6.3f ms\n",
      what, ours.per_second, ours.median_ms, tool.per_second, tool.median_ms);
}

}  // namespace

int main() {
  const net::test_support::FixtureProcess fixture(
      {"/usr/bin/python3", KELO_HTTP_FIXTURE, KELO_TEST_PKI_DIR});
  const std::string http1 =
      "http://127.0.0.1:" + std::to_string(fixture.first_line().at("http1").get<int>());

  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kelo-bench-h2-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "small.txt") << "hello";
  const unsigned h2_port = 20000 + static_cast<unsigned>(getpid() % 20000);
  const std::string pki = KELO_TEST_PKI_DIR;
  const net::test_support::FixtureProcess nghttpd(
      {KELO_NGHTTPD, "-d", root.string(), std::to_string(h2_port), pki + "/good.key",
       pki + "/good-chain.pem"},
      false);
  if (!net::test_support::wait_for_port(h2_port)) return 1;
  const std::string h2_url = "https://localhost:" + std::to_string(h2_port) + "/small.txt";

  const auto client = make_client();
  std::printf("%d sequential small GETs on loopback\n", kRequests);
  print("HTTP/1.1", bench_fetch(*client, http1 + "/status/200"),
        bench_curl(http1 + "/status/200", false));
  print("HTTP/2", bench_fetch(*client, h2_url), bench_curl(h2_url, true));

  const long baseline = child_peak_kib("");
  const long peak = child_peak_kib(http1 + "/big/" + std::to_string(kDownloadBytes));
  std::printf(
      "100 MiB net_download: peak RSS %ld KiB, %ld KiB above an idle client "
      "(%.2f x the body; aim at most 2)\n",
      peak, peak - baseline,
      static_cast<double>(peak - baseline) * 1024.0 / static_cast<double>(kDownloadBytes));
  std::filesystem::remove_all(root);
  return 0;
}
