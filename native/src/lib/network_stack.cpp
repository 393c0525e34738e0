#include "lib/run.hpp"
#include "net/url.hpp"

namespace kelo {
namespace {

Result<std::string> scheme_of(std::string_view text) {
  Result<net::Url> url = net::parse_url(text);
  if (!url) return std::move(url).take_failure();
  return url.value().scheme();
}

}  // namespace

// The TLS-and-HTTP and DNS modules fill these in as they land; until then the clients are not
// built, the resolver state is absent (the DNS commands are not handled) and no network task
// command is plugged in (the shell answers "Command N not found").
NetworkStack network_stack() {
  NetworkStack stack;
  stack.url_scheme_of = scheme_of;
  return stack;
}

}  // namespace kelo
