#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "net/http/proxy.hpp"
#include "net/resolve.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"
#include "result.hpp"

namespace kelo::net {

using Milliseconds = std::chrono::milliseconds;

// The largest response body a client holds in memory (the updater's installers have the same
// limit): a declared Content-Length above it fails the request before the body is read, and so
// does a body that grows past it.
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{1} << 30;

struct HttpClientOptions {
  // Every host name of every hop, the proxy's included, goes through this; curl never resolves.
  // IP literals are used as they stand.
  ResolveHost resolve;
  TlsConfig tls;
  http::ProxyRules proxies;
  // nullopt: no limit of its own (the total limit still covers connecting).
  std::optional<Milliseconds> connect_timeout;
  // The whole exchange, redirects included; nullopt: no limit. A request may replace it.
  std::optional<Milliseconds> total_timeout;
  // Bodies taken into IncomingResponse::body; a streamed body is its receiver's to limit.
  std::uint64_t max_body_bytes = kMaxBodyBytes;
};

// What to do with a response body.
enum class BodyUse : std::uint8_t {
  kRead,
  kReadOnSuccess,  // only for a 2xx status; any other is answered without its body
  kSkip,
};

// Takes the final response's body as it arrives, instead of IncomingResponse::body (which then
// stays empty). `on_start` runs once, before the first chunk, with the Content-Length if the
// response gave one; a false from either callback stops the transfer, and send() then fails.
struct BodyStream {
  std::function<bool(std::optional<std::uint64_t> content_length)> on_start;
  std::function<bool(std::span<const std::uint8_t> chunk)> on_chunk;
};

// A request whose body (either way) may be large runs beside the small ones, never ahead.
enum class TransferSize : std::uint8_t { kSmall, kLarge };

struct OutgoingRequest {
  std::string method;  // an HTTP token, sent as written
  Url url;             // http or https
  // Sent in this order; names and values are checked before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Bytes> body;
  std::optional<Milliseconds> timeout;  // replaces the client's total limit
  BodyUse body_use = BodyUse::kRead;
  // Only the body the request reads (see body_use) is streamed; a redirect's never is.
  std::optional<BodyStream> stream = std::nullopt;
  // When the time limit starts counting (a command's arrival, so a wait before the request is
  // sent counts too); the moment the request is handed over when absent.
  std::optional<std::chrono::steady_clock::time_point> since = std::nullopt;
  TransferSize size = TransferSize::kSmall;
  // A lower cap than the client's max_body_bytes for this request's body (never a higher one).
  std::optional<std::uint64_t> max_body_bytes = std::nullopt;
};

struct IncomingResponse {
  std::uint16_t status = 0;
  // The final response's header lines in order: names lower case, values as received (without
  // surrounding white space).
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

namespace http {
struct Transfer;  // one request in flight (the client's own)
}  // namespace http

// An HTTP/1.1 and HTTP/2 client on libcurl: pooled connections (idle ones kept 90 s), redirects
// followed here (at most 10), no cookies, no user agent, no compression, "Accept: */*" unless
// the request names one. Thread-safe. Transfers run on two threads of the client's own, one for
// small requests and one for large bodies (OutgoingRequest::size), each driving its transfers
// through one curl multi handle, so a slow transfer holds up no other; bodies, streams and
// `Done` callbacks run there and must not wait.
class HttpClient {
 public:
  using Done = std::function<void(Result<IncomingResponse>)>;

  // Fails when libcurl cannot be set up.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  // Transfers still running then fail.
  ~HttpClient();

  // Any status is a response; failures are transport failures, time-outs, too many redirects and
  // requests that cannot be built (invalid header names or values, an invalid method).
  // `done` runs once, with the outcome. The first hop's host names are looked up on the calling
  // thread (a resolver may wait for the network), a redirect's on a thread of the client's own;
  // the transfer itself never holds the caller.
  void start(OutgoingRequest request, Done done) const;
  // start() and wait for its outcome. Never call it from a `Done` callback or a stream.
  Result<IncomingResponse> send(OutgoingRequest request) const;

 private:
  struct Shared;
  explicit HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared);

  std::optional<Failure> prepare_hop(http::Transfer& transfer) const;
  void begin_hop(std::unique_ptr<http::Transfer> transfer) const;
  // `result` is the hop's CURLcode.
  std::optional<Result<IncomingResponse>> conclude_hop(http::Transfer& transfer, int result) const;
  // The thread of one lane (0: small requests, 1: large bodies).
  void drive(std::size_t lane) const;

  HttpClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace kelo::net
