// The time of a cached net_resolve inside the host, printed for a person to read (not a test):
// the program's resolver state (make_dns_state, custom DNS-over-HTTPS mode, the endpoint on
// loopback) answers one name once over DNS-over-HTTPS, then many calls of the net_resolve
// command body answer it from the cache. Argument reading and the JSON answer are included.
// Run it with bench/resolve/run.sh (inside the loopback-only namespace).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/arguments.hpp"
#include "command/payload.hpp"
#include "loopback_dns.hpp"
#include "net/dns/dns_commands.hpp"

namespace {

using namespace kelo;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 1000;
constexpr int kCalls = 200000;
constexpr int kSystemCalls = 5000;
constexpr double kAimMicros = 50;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench-resolve: %s\n", why.c_str());
  std::exit(1);
}

std::string source_of(const CommandReply& reply) {
  const auto* json = std::get_if<JsonAnswer>(&reply.content());
  if (json == nullptr) fail("net_resolve failed: " + std::get<Failure>(reply.content()).text);
  return nlohmann::json::parse(json->text).at("source").get<std::string>();
}

struct Spread {
  double median = 0;
  double p99 = 0;
  double max = 0;
};

template <class Call>
Spread time_calls(int calls, Call&& call) {
  std::vector<double> micros(static_cast<std::size_t>(calls));
  for (double& took : micros) {
    const auto start = Clock::now();
    call();
    took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back()};
}

}  // namespace

int main() {
  const net::bench::LoopbackDns dns(
      std::map<std::string, std::string>{{"api.kelo.test", "192.0.2.1"}});
  net::DnsState& state = *dns.state();
  const Payload payload = Payload::from_json({{"host", "api.kelo.test"}});
  const Arguments arguments("net_resolve", payload);

  if (const std::string first = source_of(net_resolve(arguments, state)); first != "doh") {
    fail("the first resolution came from \"" + first + "\", not from DNS-over-HTTPS");
  }
  for (int i = 0; i < kWarmUp; ++i) {
    if (const std::string source = source_of(net_resolve(arguments, state)); source != "cache") {
      fail("a repeated resolution came from \"" + source + "\", not from the cache");
    }
  }
  const std::size_t queries = dns.queries();

  bool failed = false;
  const Spread command =
      time_calls(kCalls, [&] { failed |= net_resolve(arguments, state).is_failure(); });
  const Spread lookup =
      time_calls(kCalls, [&] { failed |= !state.resolve_host("api.kelo.test").ok(); });
  if (failed) fail("a cached resolution failed");
  if (dns.queries() != queries) fail("the timed calls reached the DNS-over-HTTPS endpoint");

  // For comparison: a localhost name, which always goes to the system resolver, uncached.
  const Payload local_payload = Payload::from_json({{"host", "localhost"}});
  const Arguments local("net_resolve", local_payload);
  if (const std::string source = source_of(net_resolve(local, state)); source != "system") {
    fail("localhost was answered from \"" + source + "\", not by the system resolver");
  }
  const Spread system =
      time_calls(kSystemCalls, [&] { failed |= net_resolve(local, state).is_failure(); });
  if (failed) fail("a system resolution of localhost failed");

  std::printf(
      "%d cached resolutions of one name, after %d uncounted ones (%zu DoH queries in all)\n",
      kCalls, kWarmUp, queries);
  std::printf(
      "net_resolve command body: median %6.2f us  p99 %6.2f us  max %8.2f us  (aim < %.0f)\n",
      command.median, command.p99, command.max, kAimMicros);
  std::printf("resolve_host alone:       median %6.2f us  p99 %6.2f us  max %8.2f us\n",
              lookup.median, lookup.p99, lookup.max);
  std::printf(
      "for comparison, net_resolve of localhost (system resolver, never cached; %d calls):\n"
      "                          median %6.2f us  p99 %6.2f us  max %8.2f us\n",
      kSystemCalls, system.median, system.p99, system.max);
  return 0;
}
