#include "net/dns/http_doh_transport.hpp"

#include <string>
#include <utility>

#include "net/url.hpp"

namespace kelo::net {
namespace {

class HttpClientDohTransport final : public DohTransport {
 public:
  explicit HttpClientDohTransport(std::shared_ptr<HttpClient> client)
      : client_(std::move(client)) {}

  Result<DohHttpReply> get(const std::string& url, const HttpHeaders& headers,
                           std::chrono::milliseconds time_limit) override {
    Result<Url> parsed = parse_url(url);
    if (!parsed) return std::move(parsed).take_failure();
    OutgoingRequest request;
    request.method = "GET";
    request.url = std::move(parsed).value();
    request.headers = headers;  // an Accept here replaces the client's "*/*"
    request.timeout = time_limit;
    Result<IncomingResponse> response = client_->send(std::move(request));
    if (!response) return std::move(response).take_failure();
    const Bytes& body = response.value().body;
    return DohHttpReply{response.value().status, std::string(body.begin(), body.end())};
  }

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace

std::shared_ptr<DohTransport> doh_transport_over(std::shared_ptr<HttpClient> client) {
  return std::make_shared<HttpClientDohTransport>(std::move(client));
}

std::shared_ptr<DnsState> make_dns_state(std::shared_ptr<HttpClient> bootstrap_doh_client,
                                         std::shared_ptr<HttpClient> custom_doh_client) {
  DnsStateParts parts;
  parts.doh_client = doh_transport_over(std::move(bootstrap_doh_client));
  parts.custom_client = doh_transport_over(std::move(custom_doh_client));
  return std::make_shared<DnsState>(std::move(parts));
}

}  // namespace kelo::net
