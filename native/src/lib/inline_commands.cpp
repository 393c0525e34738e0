#include "lib/inline_commands.hpp"

#include <memory>
#include <string>
#include <utility>

#include "lib/failure_texts.hpp"

namespace kelo::inline_command {

CommandReply ws_send(const Arguments& arguments, Net& net) {
  Result<std::uint32_t> id = arguments.read_u32("id");
  if (!id) return CommandReply::failure(std::move(id).take_failure());
  Result<std::string> data = arguments.read_string("data");
  if (!data) return CommandReply::failure(std::move(data).take_failure());

  const std::shared_ptr<SocketSender> sender = net.sockets.find(id.value());
  if (!sender || !sender->send_text(std::move(data).value())) {
    return CommandReply::failure(std::string(host_text::kSocketIsClosed));
  }
  return CommandReply::null();
}

CommandReply ws_close(const Arguments& arguments, Net& net) {
  Result<std::uint32_t> id = arguments.read_u32("id");
  if (!id) return CommandReply::failure(std::move(id).take_failure());

  // Two lock sections: queuing Close happens outside the table's lock.
  if (const std::shared_ptr<SocketSender> sender = net.sockets.find(id.value())) {
    (void)sender->close();  // a writer that has already ended needs no Close
  }
  net.sockets.remove(id.value());
  return CommandReply::null();
}

CommandReply net_set_dns(const Arguments& arguments, DnsControl& dns, UrlSchemeOf url_scheme_of) {
  Result<DnsMode> mode = arguments.read("mode", dns_mode_from_json);
  if (!mode) return CommandReply::failure(std::move(mode).take_failure());

  if (mode.value().kind == DnsMode::Kind::kCustom) {
    Result<std::string> scheme = url_scheme_of(mode.value().url);
    if (!scheme) return CommandReply::failure(std::move(scheme).take_failure());
    if (scheme.value() != "http" && scheme.value() != "https") {
      return CommandReply::failure(host_text::unsupported_scheme(scheme.value()));
    }
    if (scheme.value() != "https") {
      return CommandReply::failure(std::string(host_text::kCustomDohMustUseHttps));
    }
  }
  // The stored URL is the page's text, not the parser's normalised form.
  dns.set_dns_mode(std::move(mode).value());
  return CommandReply::null();
}

CommandReply net_dns_status(const DnsControl& dns) {
  // Two separate lock sections: the pair may mix the current mode with an older source.
  const DnsMode mode = dns.current_dns_mode();
  const std::optional<DnsSource> last_source = dns.read_last_source();
  return CommandReply::json(dns_status_json(mode, last_source));
}

CommandReply push_supported() {
  return CommandReply::json(nlohmann::json(false));
}

}  // namespace kelo::inline_command
