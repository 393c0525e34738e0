#include "lib/inline_commands.hpp"

#include <string>
#include <utility>

#include "lib/failure_texts.hpp"

namespace kelo::inline_command {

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

}  // namespace kelo::inline_command
