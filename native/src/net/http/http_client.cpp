#include "net/http/http_client.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <curl/curl.h>

#include "ascii.hpp"
#include "command/guard.hpp"
#include "net/http/curl_handles.hpp"
#include "net/http/request_checks.hpp"
#include "net/http/response_head.hpp"

namespace kelo::net {
namespace {

using Clock = std::chrono::steady_clock;
using http::EasyHandle;
using http::ShareHandle;
using http::Slist;

constexpr int kMaxRedirects = 10;
constexpr long kIdleSeconds = 90;
constexpr std::size_t kIdleTransferHandles = 16;
// Connections the multi handle keeps open, busy and idle together.
constexpr long kMaxConnections = 256;
// Threads that look up the names of a redirect's next hop.
constexpr std::size_t kRedirectResolvers = 2;

using ascii::iequals;
using ascii::lower;

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers,
                std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& header) { return iequals(header.first, name); });
}

void drop_headers(std::vector<std::pair<std::string, std::string>>& headers,
                  std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [names](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return iequals(header.first, name); });
  });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string origin_of(const Url& url) {
  std::string origin = url.scheme() + "://" + url.hostname();
  if (url.port()) origin += ":" + std::to_string(*url.port());
  return origin + "/";
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.hostname() == b.hostname() &&
         a.port_or_default() == b.port_or_default();
}

// What a redirect to `next` carries as Referer. Within one origin the whole previous URL (less
// credentials and fragment); to another origin only the previous origin, so a presigned URL's
// query (its credential) never leaves the origin that issued it; nothing from https to http.
std::optional<std::string> referer_for(const Url& previous, const Url& next) {
  if (previous.scheme() == "https" && next.scheme() == "http") return std::nullopt;
  if (same_origin(previous, next)) return previous.href_without_credentials_and_fragment();
  return origin_of(previous);
}

long clamp_ms(Milliseconds ms) {
  return static_cast<long>(std::clamp<Milliseconds::rep>(ms.count(), 1, LONG_MAX));
}

// One hop's state, reached from curl's callbacks.
struct Hop {
  const HttpClientOptions* options = nullptr;
  std::string tls_host;  // the name the server's certificate must prove
  BodyUse body_use = BodyUse::kRead;
  bool resolver_vetoed = false;
  // curl cannot be handed an IPv6 literal's "resolution" (its resolve list has no syntax for
  // that host), so for such a hop it converts the literal itself.
  bool ipv6_literal = false;
  bool body_refused = false;  // we stopped the transfer on purpose
  const BodyStream* stream = nullptr;
  bool stream_started = false;
  bool stream_stopped = false;  // the stream's receiver stopped the transfer
  bool reserved = false;
  std::uint64_t max_body_bytes = 0;  // the client's cap or the request's lower one
  bool body_too_large = false;       // beyond max_body_bytes
  bool callback_threw = false;       // one of our callbacks stopped an exception
  CURL* easy = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

// curl calls these from C: nothing may be thrown through it. Each callback stops an exception
// at its boundary, notes it in the hop and makes curl end the transfer.
template <class Callback>
auto guarded(Hop& hop, const char* where, auto failed, Callback&& callback) noexcept {
  decltype(callback()) result = failed;
  if (!stop_exceptions(where, [&] { result = callback(); })) {
    hop.callback_threw = true;
    return failed;
  }
  return result;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t length = size * count;
  // Anything but the line's length makes curl fail the transfer.
  return guarded(hop, "curl's header callback", size_t{0}, [&] {
    http::read_head_line(std::string_view(data, length), hop.headers);
    return length;
  });
}

size_t read_body(Hop& hop, char* data, size_t length) {
  long status = 0;
  curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
  const bool redirect = is_redirect(status) && has_header(hop.headers, "location");
  const bool wanted = hop.body_use == BodyUse::kRead ||
                      (hop.body_use == BodyUse::kReadOnSuccess && status >= 200 && status <= 299);
  if (redirect) return length;  // followed, so its body is read past and dropped
  if (!wanted) {
    hop.body_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (hop.stream != nullptr) {
    const auto* chunk = reinterpret_cast<const std::uint8_t*>(data);
    if (!hop.stream_started) {
      hop.stream_started = true;
      curl_off_t expected = -1;
      curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      const std::optional<std::uint64_t> declared =
          expected >= 0 ? std::optional(static_cast<std::uint64_t>(expected)) : std::nullopt;
      if (hop.stream->on_start && !hop.stream->on_start(declared)) {
        hop.stream_stopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
    if (!hop.stream->on_chunk(std::span(chunk, length))) {
      hop.stream_stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
  const std::uint64_t limit = hop.max_body_bytes;
  if (!hop.reserved) {
    // Sized once from Content-Length, so a large download is not copied while it grows; a
    // declared length is only a claim, so never more than the limit is set aside for it.
    hop.reserved = true;
    curl_off_t expected = -1;
    curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected > 0 && static_cast<std::uint64_t>(expected) > limit) {
      hop.body_too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (expected > 0) hop.body.reserve(static_cast<size_t>(expected));
  }
  if (length > limit - hop.body.size()) {
    hop.body_too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  hop.body.insert(hop.body.end(), bytes, bytes + length);
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  return guarded(hop, "curl's body callback", size_t{CURL_WRITEFUNC_ERROR},
                 [&] { return read_body(hop, data, size * count); });
}

// Every name was handed to curl with CURLOPT_RESOLVE, so curl asking to resolve one itself means
// a name slipped past our resolver: refuse it.
int on_resolver_start(void*, void*, void* user) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  if (hop.ipv6_literal) return 0;
  hop.resolver_vetoed = true;
  return 1;
}

CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  return guarded(hop, "curl's TLS set-up callback", CURLE_SSL_CERTPROBLEM, [&] {
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    hop.options->tls.apply(context);
    return expect_peer_name(context, hop.tls_host) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  });
}

template <class T>
void set(CURL* easy, CURLoption option, T value) {
  // Options of a fixed build: only an allocation failure can refuse one, and the transfer then
  // fails with curl's own text.
  static_cast<void>(curl_easy_setopt(easy, option, value));
}

std::string resolve_entry(std::string_view host, std::uint16_t port,
                          const std::vector<std::string>& addresses) {
  std::string entry = std::string(host) + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ",";
    const bool ipv6 = addresses[i].find(':') != std::string::npos;
    entry += ipv6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

std::string url_for_texts(const Url& url) {
  return url.href_without_credentials_and_fragment();
}

Failure send_failure(const Url& url, std::string_view detail) {
  return Failure{"error sending request for url (" + url_for_texts(url) +
                 "): " + std::string(detail)};
}

// Adds the addresses of `url`'s host to the hop's resolve list: our resolver's answer for a
// name, the address itself for an IPv4 literal.
std::optional<Failure> add_resolution(const HttpClientOptions& options, const Url& url,
                                      const Url& request_url, Slist& resolve, Hop& hop) {
  if (url.host_kind() == HostKind::kIpv6) {
    hop.ipv6_literal = true;
    return std::nullopt;
  }
  const std::optional<std::uint16_t> port = url.port_or_default();
  if (!port) return send_failure(request_url, "missing port");
  if (url.host_kind() == HostKind::kIpv4) {
    http::append(resolve, resolve_entry(url.hostname(), *port, {url.hostname()}).c_str());
    return std::nullopt;
  }
  Result<DnsResolution> resolution = options.resolve(url.bare_host());
  if (!resolution) return send_failure(request_url, resolution.failure());
  if (resolution.value().addresses.empty()) {
    return send_failure(request_url, "no addresses for " + std::string(url.bare_host()));
  }
  http::append(resolve,
               resolve_entry(url.bare_host(), *port, resolution.value().addresses).c_str());
  return std::nullopt;
}

struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;

}  // namespace

namespace http {

// One request across its hops, and the hop in flight. It stays at one address while curl holds
// pointers into it.
struct Transfer {
  HttpClient::Done done;
  std::optional<Clock::time_point> deadline;
  BodyUse body_use = BodyUse::kRead;
  std::optional<BodyStream> stream;
  TransferSize size = TransferSize::kSmall;
  std::uint64_t max_body_bytes = 0;
  Url url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Bytes> body;
  int redirects = 0;

  Hop hop;
  EasyHandle easy;
  Slist resolve;
  Slist header_lines;
  std::string href;
  std::string proxy_href;
  std::array<char, CURL_ERROR_SIZE> error{};
};

}  // namespace http

using http::Transfer;

struct HttpClient::Shared {
  // Declared first so they outlive everything that still takes them.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  ShareHandle share;

  // Transfer handles kept between requests, reset to no options: a fresh one sets up its own
  // transfer state on its first perform (a socket pair among it), a large part of the time of a
  // small request on a kept-alive connection. Declared after the share, so they go before it.
  std::mutex idle_mutex;
  std::vector<EasyHandle> idle;

  // One multi handle and the thread that drives it. Only that thread touches the handle (but
  // for curl_multi_wakeup) and `running`.
  struct Lane {
    MultiHandle multi;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    std::mutex queue_mutex;
    std::vector<std::unique_ptr<Transfer>> queued;
    bool stopping = false;
    std::thread engine;
  };
  // Small requests and large bodies on lanes of their own: a thread busy with the bytes of many
  // downloads would otherwise keep a short request waiting for its turn.
  std::array<Lane, 2> lanes;
  Lane& lane_for(const Transfer& transfer) {
    return lanes.at(transfer.size == TransferSize::kLarge ? 1 : 0);
  }

  std::unique_ptr<boost::asio::thread_pool> redirect_resolvers;

  EasyHandle take() {
    {
      const std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        EasyHandle easy = std::move(idle.back());
        idle.pop_back();
        return easy;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle easy) {
    if (!easy) return;
    // No option of the finished hop (its callbacks, buffers and lists) outlives it.
    curl_easy_reset(easy.get());
    const std::lock_guard lock(idle_mutex);
    if (idle.size() < kIdleTransferHandles) idle.push_back(std::move(easy));
  }

  // A lock that cannot be taken is no case to recover from: noexcept ends the process.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
  }
};

namespace {

Slist header_list(const Transfer& transfer) {
  Slist list;
  const auto& headers = transfer.headers;
  for (const auto& [name, value] : headers) {
    // curl drops a header written "Name:" and sends an empty one written "Name;".
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    http::append(list, line.c_str());
  }
  if (!has_header(headers, "accept")) http::append(list, "Accept: */*");
  // curl's own additions that this client does not make.
  if (!has_header(headers, "expect")) http::append(list, "Expect:");
  if (transfer.body.has_value() && !has_header(headers, "content-type")) {
    http::append(list, "Content-Type:");
  }
  return list;
}

// Hands the outcome over once. A callback that throws ends only itself (a command's responder
// then answers its internal error as it goes), never the thread that drives other transfers.
void finish(Transfer& transfer, Result<IncomingResponse> outcome) {
  HttpClient::Done done = std::move(transfer.done);
  if (!done) return;
  stop_exceptions("an HTTP request's outcome", [&] { done(std::move(outcome)); });
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Failure{curl_easy_strerror(global)};
  if (!options.resolve) return Failure{"no host-name resolver given"};
  auto shared = std::make_unique<Shared>();
  shared->share.reset(curl_share_init());
  for (Shared::Lane& lane : shared->lanes) {
    lane.multi.reset(curl_multi_init());
    if (!lane.multi ||
        curl_multi_setopt(lane.multi.get(), CURLMOPT_MAXCONNECTS, kMaxConnections) != CURLM_OK) {
      return Failure{"cannot create the connection pool"};
    }
  }
  if (!shared->share) return Failure{"cannot create the connection pool"};
  CURLSH* share = shared->share.get();
  // Connections live in the multi handles; the share keeps TLS sessions across handles.
  if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get()) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return Failure{"cannot set up the connection pool"};
  }
  shared->redirect_resolvers = std::make_unique<boost::asio::thread_pool>(kRedirectResolvers);
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(options), std::move(shared)));
  for (std::size_t lane = 0; lane < client->shared_->lanes.size(); ++lane) {
    client->shared_->lanes.at(lane).engine =
        std::thread([raw = client.get(), lane] { raw->drive(lane); });
  }
  return client;
}

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared)
    : options_(std::move(options)), shared_(std::move(shared)) {}

HttpClient::~HttpClient() {
  Shared& shared = *shared_;
  for (Shared::Lane& lane : shared.lanes) {
    {
      const std::lock_guard lock(lane.queue_mutex);
      lane.stopping = true;
    }
    curl_multi_wakeup(lane.multi.get());
    if (lane.engine.joinable()) lane.engine.join();
  }
  // Redirects being looked up hand their transfer over and find the client stopping.
  shared.redirect_resolvers->join();
  std::vector<std::unique_ptr<Transfer>> left;
  for (Shared::Lane& lane : shared.lanes) {
    {
      const std::lock_guard lock(lane.queue_mutex);
      for (auto& transfer : lane.queued) left.push_back(std::move(transfer));
      lane.queued.clear();
    }
    for (auto& [easy, transfer] : lane.running) {
      curl_multi_remove_handle(lane.multi.get(), easy);
      left.push_back(std::move(transfer));
    }
    lane.running.clear();
  }
  for (auto& transfer : left) {
    finish(*transfer, send_failure(transfer->url, "the HTTP client was shut down"));
  }
}

// Sets the hop of `transfer` up: its names looked up, its handle and options. A failure is the
// request's outcome.
std::optional<Failure> HttpClient::prepare_hop(Transfer& transfer) const {
  const Url& url = transfer.url;
  std::optional<Milliseconds> remaining;
  if (transfer.deadline) {
    remaining = std::chrono::duration_cast<Milliseconds>(*transfer.deadline - Clock::now());
    if (remaining->count() <= 0) return send_failure(url, "operation timed out");
  }

  transfer.hop = Hop{};
  Hop& hop = transfer.hop;
  hop.options = &options_;
  hop.tls_host = std::string(url.bare_host());
  hop.body_use = transfer.body_use;
  hop.max_body_bytes = transfer.max_body_bytes;
  hop.stream = transfer.stream && transfer.stream->on_chunk ? &*transfer.stream : nullptr;
  transfer.error.fill('\0');

  // Behind a proxy the target's name goes to the proxy (in the request line, its CONNECT or a
  // socks5h request): only the proxy's own name is looked up here. A socks5 proxy takes
  // addresses only, so its targets are still ours to look up.
  transfer.resolve.reset();
  const std::optional<Url> proxy = options_.proxies.proxy_for(url);
  if (proxy) {
    if (auto failure = add_resolution(options_, *proxy, url, transfer.resolve, hop)) {
      return failure;
    }
  }
  if (!proxy || proxy->scheme() == "socks5") {
    if (auto failure = add_resolution(options_, url, url, transfer.resolve, hop)) return failure;
  }
  transfer.header_lines = header_list(transfer);
  transfer.href = url.href();
  transfer.proxy_href = proxy ? proxy->href() : std::string();

  if (!transfer.easy) transfer.easy = shared_->take();
  if (!transfer.easy) return send_failure(url, "cannot create a transfer");
  CURL* e = transfer.easy.get();
  hop.easy = e;

  set(e, CURLOPT_ERRORBUFFER, transfer.error.data());
  set(e, CURLOPT_URL, transfer.href.c_str());
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_NOSIGNAL, 1L);
  set(e, CURLOPT_PATH_AS_IS, 1L);
  set(e, CURLOPT_FOLLOWLOCATION, 0L);
  set(e, CURLOPT_SHARE, shared_->share.get());
  set(e, CURLOPT_MAXAGE_CONN, kIdleSeconds);
  set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(e, CURLOPT_RESOLVE, transfer.resolve.get());
  set(e, CURLOPT_RESOLVER_START_FUNCTION, &on_resolver_start);
  set(e, CURLOPT_RESOLVER_START_DATA, &hop);
  // Always set, so curl never picks a proxy (or an exception) from the environment itself.
  set(e, CURLOPT_PROXY, transfer.proxy_href.c_str());
  set(e, CURLOPT_NOPROXY, "");
  set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  set(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  // No machine bundle for an https proxy either: such a proxy fails closed.
  set(e, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
  set(e, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  set(e, CURLOPT_SSL_VERIFYPEER, 1L);
  set(e, CURLOPT_SSL_VERIFYHOST, 0L);  // our check (SAN only) runs in on_ssl_context
  set(e, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  set(e, CURLOPT_SSL_CTX_DATA, &hop);
  // curl's 0 means "no limit": only a real limit is handed over.
  set(e, CURLOPT_TIMEOUT_MS, remaining ? clamp_ms(*remaining) : 0L);
  std::optional<Milliseconds> connect = options_.connect_timeout;
  if (remaining && (!connect || *remaining < *connect)) connect = remaining;
  set(e, CURLOPT_CONNECTTIMEOUT_MS, connect ? clamp_ms(*connect) : 0L);
  set(e, CURLOPT_HTTPHEADER, transfer.header_lines.get());
  set(e, CURLOPT_HEADERFUNCTION, &on_header);
  set(e, CURLOPT_HEADERDATA, &hop);
  set(e, CURLOPT_WRITEFUNCTION, &on_body);
  set(e, CURLOPT_WRITEDATA, &hop);

  const std::string& method = transfer.method;
  const std::optional<Bytes>& body = transfer.body;
  if (method == "HEAD") {
    set(e, CURLOPT_NOBODY, 1L);
  } else if (body) {
    set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(e, CURLOPT_POSTFIELDS, body->empty() ? "" : reinterpret_cast<const char*>(body->data()));
    if (method != "POST") set(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    set(e, CURLOPT_HTTPGET, 1L);
    if (method != "GET") set(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return std::nullopt;
}

// Prepares the next hop and hands it to the engine, or ends the request with its failure.
void HttpClient::begin_hop(std::unique_ptr<Transfer> transfer) const {
  if (std::optional<Failure> failure = prepare_hop(*transfer)) {
    shared_->give_back(std::move(transfer->easy));
    finish(*transfer, std::move(*failure));
    return;
  }
  Shared::Lane& lane = shared_->lane_for(*transfer);
  {
    const std::lock_guard lock(lane.queue_mutex);
    if (!lane.stopping) lane.queued.push_back(std::move(transfer));
  }
  if (transfer) {
    shared_->give_back(std::move(transfer->easy));
    finish(*transfer, send_failure(transfer->url, "the HTTP client was shut down"));
    return;
  }
  curl_multi_wakeup(lane.multi.get());
}

void HttpClient::start(OutgoingRequest request, Done done) const {
  if (!http::is_token(request.method)) return done(Failure{"invalid HTTP method"});
  for (const auto& [name, value] : request.headers) {
    if (!http::is_token(name)) return done(Failure{"builder error: invalid HTTP header name"});
    if (!http::is_valid_header_value(value)) {
      return done(Failure{"builder error: invalid HTTP header value"});
    }
  }
  const std::optional<Milliseconds> limit =
      request.timeout ? request.timeout : options_.total_timeout;
  auto transfer = std::make_unique<Transfer>();
  if (limit) transfer->deadline = request.since.value_or(Clock::now()) + *limit;
  transfer->done = std::move(done);
  transfer->body_use = request.body_use;
  transfer->stream = std::move(request.stream);
  transfer->size = request.size;
  transfer->max_body_bytes =
      std::min(request.max_body_bytes.value_or(options_.max_body_bytes), options_.max_body_bytes);
  transfer->url = std::move(request.url);
  transfer->method = std::move(request.method);
  transfer->headers = std::move(request.headers);
  transfer->body = std::move(request.body);
  begin_hop(std::move(transfer));
}

Result<IncomingResponse> HttpClient::send(OutgoingRequest request) const {
  std::promise<Result<IncomingResponse>> outcome;
  std::future<Result<IncomingResponse>> answer = outcome.get_future();
  start(std::move(request),
        [&outcome](Result<IncomingResponse> result) { outcome.set_value(std::move(result)); });
  return answer.get();
}

// What a finished hop means: the response, a failure, or (for a redirect to follow) nothing, with
// the transfer moved on to the next URL.
std::optional<Result<IncomingResponse>> HttpClient::conclude_hop(Transfer& transfer,
                                                                 int result) const {
  const auto code = static_cast<CURLcode>(result);
  Hop& hop = transfer.hop;
  const Url& url = transfer.url;
  if (hop.resolver_vetoed) return send_failure(url, "host name not resolved by our resolver");
  if (hop.callback_threw) return send_failure(url, "internal error while reading the response");
  if (hop.body_too_large) {
    return send_failure(url, "the response body is larger than " +
                                 std::to_string(transfer.max_body_bytes) + " bytes");
  }
  if (hop.stream_stopped) return send_failure(url, "the body's receiver stopped the transfer");
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && hop.body_refused)) {
    return send_failure(
        url, transfer.error[0] != '\0' ? transfer.error.data() : curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);

  const auto location = std::find_if(hop.headers.rbegin(), hop.headers.rend(),
                                     [](const auto& h) { return h.first == "location"; });
  if (!is_redirect(status) || location == hop.headers.rend()) {
    return IncomingResponse{static_cast<std::uint16_t>(status), std::move(hop.headers),
                            std::move(hop.body)};
  }
  const std::string redirect_failure =
      "error following redirect for url (" + url_for_texts(url) + "): ";
  if (transfer.redirects == kMaxRedirects) return Failure{redirect_failure + "too many redirects"};
  Result<Url> next = parse_url(location->second, &url);
  if (!next) return Failure{redirect_failure + next.failure()};
  if (next.value().scheme() != "http" && next.value().scheme() != "https") {
    return Failure{redirect_failure + "unsupported scheme " + next.value().scheme()};
  }
  auto& headers = transfer.headers;
  if (status == 301 || status == 302 || status == 303) {
    transfer.body.reset();
    drop_headers(headers,
                 {"transfer-encoding", "content-encoding", "content-type", "content-length"});
    if (transfer.method != "GET" && transfer.method != "HEAD") transfer.method = "GET";
  }
  if (next.value().hostname() != url.hostname() ||
      next.value().port_or_default() != url.port_or_default()) {
    drop_headers(headers,
                 {"authorization", "cookie", "cookie2", "proxy-authorization", "www-authenticate"});
  }
  if (std::optional<std::string> referer = referer_for(url, next.value())) {
    drop_headers(headers, {"referer"});
    headers.emplace_back("Referer", std::move(*referer));
  }
  transfer.url = std::move(next).value();
  ++transfer.redirects;
  return std::nullopt;
}

// The engine: adds what was handed over, runs every transfer a step, ends the finished ones and
// sleeps until a socket or a timer of curl's, or a new transfer, needs it.
void HttpClient::drive(std::size_t lane_index) const {
  Shared& shared = *shared_;
  Shared::Lane& lane = shared.lanes.at(lane_index);
  CURLM* multi = lane.multi.get();
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> added;
    {
      const std::lock_guard lock(lane.queue_mutex);
      if (lane.stopping) return;
      added.swap(lane.queued);
    }
    for (auto& transfer : added) {
      CURL* easy = transfer->easy.get();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        shared.give_back(std::move(transfer->easy));
        finish(*transfer, send_failure(transfer->url, "cannot start the transfer"));
        continue;
      }
      lane.running.emplace(easy, std::move(transfer));
    }
    int still_running = 0;
    curl_multi_perform(multi, &still_running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, easy);
      const auto found = lane.running.find(easy);
      if (found == lane.running.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      lane.running.erase(found);
      std::optional<Result<IncomingResponse>> outcome = conclude_hop(*transfer, code);
      shared.give_back(std::move(transfer->easy));
      if (outcome) {
        finish(*transfer, std::move(*outcome));
      } else {
        // The next hop's names may need the network: looked up off this thread.
        boost::asio::post(
            *shared.redirect_resolvers,
            [this, transfer = std::move(transfer)]() mutable { begin_hop(std::move(transfer)); });
      }
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace kelo::net
