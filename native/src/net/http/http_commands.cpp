#include "net/http/http_commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base64.hpp"
#include "command/failure_texts.hpp"
#include "command/field_reader.hpp"
#include "command/json_reader.hpp"
#include "lib/net_state.hpp"
#include "net/http/request_checks.hpp"
#include "net/http/response_head.hpp"
#include "net/http/status_reason.hpp"
#include "net/http_url.hpp"

namespace kelo::net {
namespace {

using namespace std::chrono_literals;
constexpr Milliseconds kTransferLimit = 600s;

Result<std::optional<Milliseconds>> read_timeout(const FieldReader& fields) {
  const nlohmann::json* value = fields.find("timeoutMs");
  if (value == nullptr || value->is_null()) return std::optional<Milliseconds>();
  if (value->is_number_unsigned() ||
      (value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    // Clamped far beyond any real wait, so the deadline arithmetic cannot overflow.
    const std::uint64_t ms = std::min<std::uint64_t>(value->get<std::uint64_t>(), 1ULL << 40);
    return std::optional(Milliseconds(static_cast<Milliseconds::rep>(ms)));
  }
  return Failure{"field `timeoutMs`: expected an unsigned 64-bit integer, found " +
                 json_reader::describe(*value)};
}

Result<std::vector<std::pair<std::string, std::string>>> read_headers(const FieldReader& fields) {
  std::vector<std::pair<std::string, std::string>> headers;
  const nlohmann::json* value = fields.find("headers");
  if (value == nullptr) return headers;
  if (!value->is_object()) {
    return Failure{"field `headers`: expected an object, found " + json_reader::describe(*value)};
  }
  for (const auto& [name, header_value] : value->items()) {
    if (!header_value.is_string()) {
      return Failure{"field `headers`: expected a string for header " + name + ", found " +
                     json_reader::describe(header_value)};
    }
    headers.emplace_back(name, header_value.get<std::string>());
  }
  return headers;
}

struct FetchArguments {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Bytes> body;
  std::optional<Milliseconds> timeout;
};

Result<FetchArguments> read_fetch_arguments(const nlohmann::json& value) {
  if (!value.is_object()) {
    return Failure{"expected an object, found " + json_reader::describe(value)};
  }
  const FieldReader fields(value);
  Result<std::string> method = fields.required_string("method");
  if (!method) return std::move(method).take_failure();
  Result<std::string> url = fields.required_string("url");
  if (!url) return std::move(url).take_failure();
  Result<std::vector<std::pair<std::string, std::string>>> headers = read_headers(fields);
  if (!headers) return std::move(headers).take_failure();
  Result<std::optional<std::string>> body = fields.optional_string("body");
  if (!body) return std::move(body).take_failure();
  Result<std::optional<Milliseconds>> timeout = read_timeout(fields);
  if (!timeout) return std::move(timeout).take_failure();
  FetchArguments fetch{std::move(method).value(), std::move(url).value(),
                       std::move(headers).value(), std::nullopt, timeout.value()};
  if (body.value()) fetch.body = Bytes(body.value()->begin(), body.value()->end());
  return fetch;
}

// The value of a call's request header when it is visible ASCII (tab allowed); else none.
std::optional<std::string> header_string(const RequestHeaders& headers, std::string_view name) {
  const std::optional<std::string_view> value = headers.find(name);
  if (!value || !http::is_visible_ascii(*value)) return std::nullopt;
  return std::string(*value);
}

struct UploadParts {
  std::string url;
  std::string method = "PUT";
  std::optional<std::string> content_type;
  Bytes bytes;
};

Result<UploadParts> read_upload(Payload& payload) {
  UploadParts parts;
  if (RawBody* raw = payload.raw()) {
    std::optional<std::string> url = header_string(raw->headers, "x-kelo-url");
    if (!url) return Failure{"missing x-kelo-url header"};
    parts.url = std::move(*url);
    if (auto method = header_string(raw->headers, "x-kelo-method")) parts.method = *method;
    parts.content_type = header_string(raw->headers, "x-kelo-content-type");
    parts.bytes = std::move(raw->bytes);  // an upload may be large: never copied
    return parts;
  }
  const FieldReader fields(*payload.json_arguments());
  Result<std::string> url = fields.required_string("url");
  if (!url) return std::move(url).take_failure();
  Result<std::optional<std::string>> method = fields.optional_string("method");
  if (!method) return std::move(method).take_failure();
  Result<std::optional<std::string>> content_type = fields.optional_string("contentType");
  if (!content_type) return std::move(content_type).take_failure();
  Result<std::string> data = fields.required_string("data");
  if (!data) return std::move(data).take_failure();
  Result<Bytes> bytes = base64::decode(data.value());
  if (!bytes) return std::move(bytes).take_failure();
  parts.url = std::move(url).value();
  if (method.value()) parts.method = *method.value();
  parts.content_type = std::move(content_type).value();
  parts.bytes = std::move(bytes).value();
  return parts;
}

ReplyTo reply_through(Responder responder) {
  auto held = std::make_shared<Responder>(std::move(responder));
  return [held](CommandReply reply) { held->respond(std::move(reply)); };
}

}  // namespace

void net_fetch(const Arguments& arguments, const HttpClient& client, CallArrival arrived,
               ReplyTo reply) {
  Result<FetchArguments> fetch = arguments.read("request", read_fetch_arguments);
  if (!fetch) return reply(CommandReply::failure(std::move(fetch).take_failure()));
  FetchArguments& given = fetch.value();
  Result<Url> url = check_http_url(given.url);
  if (!url) return reply(CommandReply::failure(std::move(url).take_failure()));
  if (!http::is_token(given.method)) return reply(CommandReply::failure("invalid HTTP method"));
  OutgoingRequest request{std::move(given.method), std::move(url).value(), std::move(given.headers),
                          std::move(given.body),   given.timeout,          BodyUse::kRead};
  request.since = arrived;
  client.start(std::move(request), [reply = std::move(reply)](Result<IncomingResponse> response) {
    if (!response) return reply(CommandReply::failure(std::move(response).take_failure()));
    IncomingResponse& answer = response.value();
    reply(CommandReply::json(
        http::response_answer(answer.status, std::move(answer.headers), answer.body)));
  });
}

void net_upload(Payload payload, const HttpClient& client, CallArrival arrived, ReplyTo reply) {
  Result<UploadParts> parts = read_upload(payload);
  if (!parts) return reply(CommandReply::failure(std::move(parts).take_failure()));
  Result<Url> url = check_http_url(parts.value().url);
  if (!url) return reply(CommandReply::failure(std::move(url).take_failure()));
  if (!http::is_token(parts.value().method)) {
    return reply(CommandReply::failure("invalid HTTP method"));
  }
  OutgoingRequest request{std::move(parts.value().method), std::move(url).value(), {},
                          std::move(parts.value().bytes),  kTransferLimit,         BodyUse::kSkip};
  request.since = arrived;
  request.size = TransferSize::kLarge;
  if (parts.value().content_type) {
    request.headers.emplace_back("Content-Type", std::move(*parts.value().content_type));
  }
  client.start(std::move(request), [reply = std::move(reply)](Result<IncomingResponse> response) {
    if (!response) return reply(CommandReply::failure(std::move(response).take_failure()));
    reply(CommandReply::json(nlohmann::json(response.value().status)));
  });
}

void net_download(const Arguments& arguments, const HttpClient& client, CallArrival arrived,
                  ReplyTo reply) {
  Result<std::string> text = arguments.read_string("url");
  if (!text) return reply(CommandReply::failure(std::move(text).take_failure()));
  Result<std::optional<std::uint32_t>> limit = arguments.read_optional_u32("maxBytes");
  if (!limit) return reply(CommandReply::failure(std::move(limit).take_failure()));
  Result<Url> url = check_http_url(text.value());
  if (!url) return reply(CommandReply::failure(std::move(url).take_failure()));
  OutgoingRequest request{"GET",        std::move(url).value(), {},
                          std::nullopt, kTransferLimit,         BodyUse::kReadOnSuccess};
  request.since = arrived;
  request.size = TransferSize::kLarge;
  if (limit.value()) request.max_body_bytes = *limit.value();
  client.start(std::move(request), [reply = std::move(reply)](Result<IncomingResponse> response) {
    if (!response) return reply(CommandReply::failure(std::move(response).take_failure()));
    const std::uint16_t status = response.value().status;
    if (status < 200 || status > 299) {
      return reply(CommandReply::failure("HTTP " + std::to_string(status) + " " +
                                         std::string(http::reason_phrase(status))));
    }
    reply(CommandReply::binary(std::move(response.value().body)));
  });
}

void plug_http_commands(TaskBodies& bodies) {
  bodies.net_fetch = moved_to_pool(TaskPool::kTransfer, [](CommandCall call, Responder responder) {
    net_fetch(call.arguments(), *call.net.client, call.arrived,
              reply_through(std::move(responder)));
  });
  bodies.net_upload = moved_to_pool(TaskPool::kTransfer, [](CommandCall call, Responder responder) {
    net_upload(std::move(call.payload), *call.net.client, call.arrived,
               reply_through(std::move(responder)));
  });
  bodies.net_download =
      moved_to_pool(TaskPool::kTransfer, [](CommandCall call, Responder responder) {
        net_download(call.arguments(), *call.net.client, call.arrived,
                     reply_through(std::move(responder)));
      });
}

}  // namespace kelo::net
