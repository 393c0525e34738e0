// The time of a cached net_resolve, argument reading and JSON answer included (the aim: well
// under 50 µs). Run by hand: ninja kelo_bench_net_dns && tests/net_dns/kelo-bench-net-dns
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "command/payload.hpp"
#include "fakes.hpp"
#include "net/dns/dns_commands.hpp"

int main() {
  using namespace kelo;
  using namespace kelo::net;
  testing::Rig rig;
  rig.google->answer("api.kelo.test", "A",
                     DohHttpReply{200, testing::doh_body(0, {{1, "192.0.2.1", 300}})});
  rig.google->answer("api.kelo.test", "AAAA",
                     DohHttpReply{200, testing::doh_body(0, {{28, "2001:db8::1", 300}})});
  const Payload payload = Payload::from_json({{"host", "api.kelo.test"}});
  const Arguments arguments("net_resolve", payload);
  if (net_resolve(arguments, rig.state).is_failure()) return 1;  // fills the cache

  constexpr int kRounds = 20000;
  std::vector<double> micros;
  micros.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const CommandReply reply = net_resolve(arguments, rig.state);
    const auto took = std::chrono::steady_clock::now() - start;
    if (reply.is_failure()) return 1;
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("cached net_resolve: median %.2f us, p99 %.2f us, max %.2f us (%d rounds)\n",
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(), kRounds);
  return 0;
}
