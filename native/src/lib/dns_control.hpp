#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/resolve.hpp"
#include "result.hpp"

// What the command table needs of the resolver state: the DNS mode and the source of the last
// resolution. The resolver itself implements this interface; the command bodies and their tests
// see nothing else of it.
namespace kelo {

struct DnsMode {
  enum class Kind { kGoogle, kSystem, kCustom };

  Kind kind = Kind::kGoogle;
  std::string url;  // kCustom only: the endpoint exactly as the page sent it

  friend bool operator==(const DnsMode&, const DnsMode&) = default;
};

using net::DnsSource;

class DnsControl {
 public:
  virtual ~DnsControl() = default;

  // Replaces the mode under the mode's write lock, releases it, then empties the cache.
  virtual void set_dns_mode(DnsMode mode) = 0;
  // A copy taken under the mode's read lock.
  virtual DnsMode current_dns_mode() const = 0;
  // The source of the last resolution that was neither a literal nor a cache hit.
  virtual std::optional<DnsSource> read_last_source() const = 0;
};

// Parses a URL and gives back its scheme as the URL parser normalises it (lower case), or the
// parser's description of why the text is no absolute URL.
using UrlSchemeOf = Result<std::string> (*)(std::string_view url);

// Reads the `mode` argument of net_set_dns: an object tagged by its own field `mode`.
Result<DnsMode> dns_mode_from_json(const nlohmann::json& value);

nlohmann::ordered_json dns_mode_to_json(const DnsMode& mode);
std::string_view dns_source_name(DnsSource source);

// {"mode": <DnsMode>, "lastSource": <DnsSource or null>}, keys in this order.
nlohmann::ordered_json dns_status_json(const DnsMode& mode, std::optional<DnsSource> last_source);
// The same, as compact JSON text.
std::string serialize_dns_status(const DnsMode& mode, std::optional<DnsSource> last_source);

}  // namespace kelo
