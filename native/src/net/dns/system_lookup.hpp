#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "result.hpp"

// The operating system's resolver behind a seam: getaddrinfo in the program, a fake in tests.
namespace kelo::net {

class SystemResolver {
 public:
  virtual ~SystemResolver() = default;
  // The addresses the system gives for `name` (stream sockets, port 0), in its order and with
  // its duplicates; a failure carries only the system's own error text. Blocks: the command
  // table runs resolutions on the pool for blocking work, never on the UI thread.
  virtual Result<std::vector<boost::asio::ip::address>> addresses_of(const std::string& name) = 0;
};

// getaddrinfo.
std::shared_ptr<SystemResolver> make_getaddrinfo_resolver();

// A non-empty list of addresses for `name`, or "system lookup for <name> failed: <error>", or
// "no addresses for <name>". A name that is itself an IP address is answered without asking.
Result<std::vector<boost::asio::ip::address>> system_lookup(SystemResolver& resolver,
                                                            const std::string& name);

}  // namespace kelo::net
