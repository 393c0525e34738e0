#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/dns/dns_state.hpp"
#include "net/dns/doh_query.hpp"
#include "net/dns/ip_address.hpp"
#include "net/dns/system_lookup.hpp"

namespace kelo::net::testing {

// A DNS JSON body: {"Status": status, "Answer": [{"type", "data", "TTL"}, ...]}.
struct Record {
  int type;
  std::string data;
  long ttl;
};
std::string doh_body(int status, const std::vector<Record>& answers);

struct RecordedGet {
  std::string url;
  HttpHeaders headers;
  std::chrono::milliseconds time_limit;
};

// A DNS-over-HTTPS endpoint in memory: answers by the query's name and type from its table
// (a name it does not know gets Status 3), records every request.
class FakeDohTransport final : public DohTransport {
 public:
  using Answer = Result<DohHttpReply>;

  void answer(const std::string& name, const std::string& type, Answer reply);
  // Runs inside get() before the answer, for ordering and blocking tests.
  void before_answer(std::function<void(const std::string& type)> hook) { hook_ = std::move(hook); }

  Result<DohHttpReply> get(const std::string& url, const HttpHeaders& headers,
                           std::chrono::milliseconds time_limit) override;

  std::vector<RecordedGet> requests() const;
  std::size_t request_count() const { return requests().size(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Answer> table_;
  std::vector<RecordedGet> requests_;
  std::function<void(const std::string& type)> hook_;
};

// The system resolver in memory: names it does not know fail with "Name or service not known".
class FakeSystemResolver final : public SystemResolver {
 public:
  void answer(const std::string& name, Result<std::vector<std::string>> addresses);
  Result<std::vector<boost::asio::ip::address>> addresses_of(const std::string& name) override;
  std::vector<std::string> asked() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Result<std::vector<std::string>>> table_;
  std::vector<std::string> asked_;
};

class FakeClock {
 public:
  std::chrono::steady_clock::time_point now() const { return now_.load(); }
  void advance(std::chrono::milliseconds by) { now_.store(now_.load() + by); }
  MonotonicClock as_clock() {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point{} +
                                                          std::chrono::hours(1)};
};

// A resolver over fakes, as the tests build it.
struct Rig {
  std::shared_ptr<FakeDohTransport> google = std::make_shared<FakeDohTransport>();
  std::shared_ptr<FakeDohTransport> custom = std::make_shared<FakeDohTransport>();
  std::shared_ptr<FakeSystemResolver> system = std::make_shared<FakeSystemResolver>();
  FakeClock clock;
  DnsState state{
      DnsStateParts{google, custom, system, clock.as_clock(), "https://dns.test/resolve"}};
};

}  // namespace kelo::net::testing
