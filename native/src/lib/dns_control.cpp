#include "lib/dns_control.hpp"

#include "command/json_reader.hpp"

namespace kelo {

Result<DnsMode> dns_mode_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    return Failure{"expected a DNS mode object, found " + json_reader::describe(value)};
  }
  const auto tag = value.find("mode");
  if (tag == value.end()) return Failure{"missing field `mode`"};
  if (!tag->is_string()) {
    return Failure{"invalid type for field `mode`: expected a string, found " +
                   json_reader::describe(*tag)};
  }
  const auto& name = tag->get_ref<const std::string&>();
  // Fields beside the tag are ignored, also beside "google" and "system".
  if (name == "google") return DnsMode{DnsMode::Kind::kGoogle, {}};
  if (name == "system") return DnsMode{DnsMode::Kind::kSystem, {}};
  if (name == "custom") {
    const auto url = value.find("url");
    if (url == value.end()) return Failure{"missing field `url`"};
    if (!url->is_string()) {
      return Failure{"invalid type for field `url`: expected a string, found " +
                     json_reader::describe(*url)};
    }
    return DnsMode{DnsMode::Kind::kCustom, url->get<std::string>()};
  }
  // The unknown tag is not echoed: it is the page's text.
  return Failure{"unknown variant of `mode`, expected one of `google`, `system`, `custom`"};
}

nlohmann::ordered_json dns_mode_to_json(const DnsMode& mode) {
  nlohmann::ordered_json json;
  switch (mode.kind) {
    case DnsMode::Kind::kGoogle:
      json["mode"] = "google";
      break;
    case DnsMode::Kind::kSystem:
      json["mode"] = "system";
      break;
    case DnsMode::Kind::kCustom:
      json["mode"] = "custom";
      json["url"] = mode.url;
      break;
  }
  return json;
}

std::string_view dns_source_name(DnsSource source) {
  switch (source) {
    case DnsSource::literal:
      return "literal";
    case DnsSource::cache:
      return "cache";
    case DnsSource::doh:
      return "doh";
    case DnsSource::system:
      return "system";
    case DnsSource::systemFallback:
      return "systemFallback";
  }
  return "system";
}

nlohmann::ordered_json dns_status_json(const DnsMode& mode, std::optional<DnsSource> last_source) {
  nlohmann::ordered_json status;
  status["mode"] = dns_mode_to_json(mode);
  status["lastSource"] =
      last_source ? nlohmann::ordered_json(dns_source_name(*last_source)) : nullptr;
  return status;
}

std::string serialize_dns_status(const DnsMode& mode, std::optional<DnsSource> last_source) {
  return dns_status_json(mode, last_source)
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kelo
