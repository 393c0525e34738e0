#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "result.hpp"

// One DNS-over-HTTPS JSON query ("application/dns-json") and the HTTP seam it runs on.
namespace kelo::net {

// Every DNS-over-HTTPS request is bounded by this total time limit.
inline constexpr std::chrono::milliseconds kDohTimeLimit{4000};

struct DohHttpReply {
  std::uint16_t status = 0;
  std::string body;  // as text (the DNS JSON is UTF-8)
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a DNS-over-HTTPS query needs of an HTTP client: a blocking GET of an absolute https URL.
// `headers` replace the client's own defaults of the same name (the DNS Accept replaces "*/*").
// The whole exchange is bounded by `time_limit`. A transport failure (connect, TLS, time limit)
// is the client's own text. Two are built at start-up: the one for Google Public DNS, with the
// endpoint's host name pinned to its published addresses, and the one for a custom endpoint,
// which looks the endpoint's host up with the system resolver, never through DnsState.
class DohTransport {
 public:
  virtual ~DohTransport() = default;
  virtual Result<DohHttpReply> get(const std::string& url, const HttpHeaders& headers,
                                   std::chrono::milliseconds time_limit) = 0;
};

struct DohAddress {
  boost::asio::ip::address address;
  std::uint64_t ttl_seconds = 0;
};

// "A" or "AAAA".
enum class DohRecordType { kA, kAaaa };

// The endpoint with name=<name>&type=<type> appended to its query (after "&" when it has one).
Result<std::string> doh_query_url(std::string_view endpoint, std::string_view name,
                                  DohRecordType type);

// The addresses of the answer records of the wanted type, in answer order, with their TTLs; the
// list may be empty (also for DNS status 3, no such name). Failures: the URL parser's text, the
// transport's, "DoH HTTP <code> <reason>", the JSON reader's, or "DoH status <value>".
Result<std::vector<DohAddress>> doh_query(DohTransport& client, std::string_view endpoint,
                                          std::string_view name, DohRecordType type);

// The body of a DNS JSON reply, read as doh_query reads it (exposed for its tests).
Result<std::vector<DohAddress>> read_doh_reply(std::string_view body, DohRecordType type);

}  // namespace kelo::net
