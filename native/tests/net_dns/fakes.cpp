/*
 * In-memory doubles for DNS tests. doh_body builds a DNS JSON reply. FakeDohTransport answers each
 * GET from a table keyed by the name and type query values of the URL, and FakeSystemResolver
 * answers from a table keyed by host name. Each fake appends every call to its log under its own
 * mutex before it answers, so tests can read counts and arguments back afterwards. The transport
 * runs its optional hook between logging and answering, with the mutex released.
 */
#include "fakes.hpp"

#include <nlohmann/json.hpp>

namespace kelo::net::testing {
namespace {

// The value of one query key of a URL this program built (plain names only).
std::string query_value(const std::string& url, const std::string& key) {
  const std::string marker = key + "=";
  std::size_t at = url.find('?');
  while (at != std::string::npos) {
    ++at;
    if (url.compare(at, marker.size(), marker) == 0) {
      const std::size_t end = url.find('&', at);
      return url.substr(at + marker.size(),
                        end == std::string::npos ? std::string::npos : end - at - marker.size());
    }
    at = url.find('&', at);
  }
  return {};
}

}  // namespace

std::string doh_body(int status, const std::vector<Record>& answers) {
  nlohmann::ordered_json body;
  body["Status"] = status;
  // With no answers the Answer key is left out, so doh_body(3, {}) dumps {"Status":3}.
  if (!answers.empty()) {
    body["Answer"] = nlohmann::ordered_json::array();
    for (const Record& record : answers) {
      body["Answer"].push_back({{"type", record.type}, {"data", record.data}, {"TTL", record.ttl}});
    }
  }
  return body.dump();
}

void FakeDohTransport::answer(const std::string& name, const std::string& type, Answer reply) {
  const std::lock_guard lock(mutex_);
  table_.insert_or_assign({name, type}, std::move(reply));
}

Result<DohHttpReply> FakeDohTransport::get(const std::string& url, const HttpHeaders& headers,
                                           std::chrono::milliseconds time_limit) {
  const std::string type = query_value(url, "type");
  std::function<void(const std::string&)> hook;
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(RecordedGet{url, headers, time_limit});
    hook = hook_;
  }
  // The hook is copied under the lock but run after the lock is released. A hook that holds back
  // one query therefore does not stop a concurrent query on the same transport from being recorded
  // and answered.
  if (hook) hook(type);
  const std::lock_guard lock(mutex_);
  const auto entry = table_.find({query_value(url, "name"), type});
  if (entry == table_.end()) return DohHttpReply{200, doh_body(3, {})};
  return entry->second;
}

std::vector<RecordedGet> FakeDohTransport::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeSystemResolver::answer(const std::string& name,
                                Result<std::vector<std::string>> addresses) {
  const std::lock_guard lock(mutex_);
  table_.insert_or_assign(name, std::move(addresses));
}

Result<std::vector<boost::asio::ip::address>> FakeSystemResolver::addresses_of(
    const std::string& name) {
  const std::lock_guard lock(mutex_);
  asked_.push_back(name);
  const auto entry = table_.find(name);
  if (entry == table_.end()) return Failure{"Name or service not known"};
  if (!entry->second) return Failure{entry->second.failure()};
  std::vector<boost::asio::ip::address> addresses;
  for (const std::string& text : entry->second.value()) {
    // Stored texts become addresses in their stored order, and duplicates are kept. An empty
    // stored list succeeds with no addresses.
    addresses.push_back(*parse_ip_address(text));
  }
  return addresses;
}

std::vector<std::string> FakeSystemResolver::asked() const {
  const std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace kelo::net::testing
