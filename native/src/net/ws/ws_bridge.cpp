#include "net/ws/ws_bridge.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "net/tls.hpp"
#include "net/url.hpp"
#include "net/ws/ws_texts.hpp"

namespace kelo::net::ws {
namespace {

Result<ConnectTarget> target_of(std::string_view url_text) {
  Result<Url> url = parse_url(url_text);
  if (!url) return std::move(url).take_failure();
  ConnectTarget target;
  if (url.value().scheme() == "wss") {
    target.tls = true;
  } else if (url.value().scheme() != "ws") {
    return Failure{text::unsupported_scheme(url.value().scheme())};
  }
  const HostKind host_kind = url.value().host_kind();
  if (host_kind == HostKind::kNone || host_kind == HostKind::kEmpty) {
    return Failure{std::string(text::kMissingHost)};
  }
  const std::optional<std::uint16_t> port = url.value().port_or_default();
  if (!port) return Failure{std::string(text::kMissingPort)};
  target.host = std::string(url.value().bare_host());
  target.port = *port;
  target.authority = url.value().hostname();
  if (url.value().port()) target.authority += ":" + std::to_string(*url.value().port());
  target.target = url.value().request_target();
  return target;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> default_ws_tls() {
  return ws_tls_config();
}

WsBridge::WsBridge(boost::asio::any_io_executor executor, ResolveHost resolve,
                   TlsContextFactory tls, WsLimits limits)
    : resolve_(std::move(resolve)), state_(std::make_shared<BridgeState>()) {
  state_->executor = std::move(executor);
  // One TLS configuration serves every wss connection: made at the first, shared after.
  struct MadeOnce {
    TlsContextFactory make;
    std::once_flag once;
    std::shared_ptr<boost::asio::ssl::context> context;
  };
  auto made = std::make_shared<MadeOnce>();
  made->make = std::move(tls);
  state_->tls = [made] {
    std::call_once(made->once, [&made] { made->context = made->make(); });
    return made->context;
  };
  state_->limits = limits;
}

void WsBridge::connect(std::string_view url, std::shared_ptr<EventChannel> channel,
                       ConnectDone done) {
  Result<ConnectTarget> target = target_of(url);
  if (!target) return done(std::move(target).take_failure());
  if (!channel->is_open()) return done(Failure{std::string(text::kChannelClosed)});

  Result<DnsResolution> resolved = resolve_(target.value().host);
  if (!resolved) return done(std::move(resolved).take_failure());
  if (resolved.value().addresses.empty()) return done(Failure{std::string(text::kNoAddresses)});
  target.value().addresses = std::move(resolved.value().addresses);

  start_connection(state_, std::move(target).value(), std::move(channel), std::move(done));
}

bool WsBridge::send(std::uint32_t id, std::string text) {
  const std::shared_ptr<WsSender> sender = state_->sockets.find(id);
  return sender && sender->send_text(std::move(text));
}

void WsBridge::close(std::uint32_t id) {
  close_socket(state_->sockets, id);
}

std::size_t WsBridge::size() const {
  return state_->sockets.size();
}

}  // namespace kelo::net::ws
