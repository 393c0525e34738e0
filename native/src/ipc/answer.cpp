#include "ipc/answer.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace kelo::ipc {
namespace {

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNoContent = 204;
constexpr std::uint16_t kBadRequest = 400;
// The web view asks again at most this often; the allowed headers never change while it runs.
constexpr std::string_view kPreflightMaxAgeSeconds = "600";

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Without these headers the web view withholds the answer from the page. A page of any other
// origin gets none, so it can never read what a command answered.
std::vector<Header> cors_headers(std::string_view request_origin) {
  if (request_origin != kApplicationOrigin) return {};
  return {
      {"Access-Control-Allow-Origin", std::string(kApplicationOrigin)},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", std::string(kAllowedRequestHeaders)},
  };
}

}  // namespace

Answer answer_reply(CommandReply reply, std::string_view request_origin) {
  Answer answer;
  answer.headers = cors_headers(request_origin);
  std::visit(
      [&answer](auto&& content) {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, JsonAnswer>) {
          answer.status = kOk;
          answer.content_type = "application/json";
          answer.body = bytes_of(content.text);
        } else if constexpr (std::is_same_v<Content, BinaryAnswer>) {
          answer.status = kOk;
          answer.content_type = "application/octet-stream";
          answer.body = std::move(content.bytes);
        } else {
          static_assert(std::is_same_v<Content, Failure>);
          answer.status = kBadRequest;
          answer.content_type = "application/json";
          answer.body =
              bytes_of(nlohmann::json(content.text)
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
      },
      std::move(reply).content());
  return answer;
}

Answer answer_preflight(std::string_view request_origin) {
  Answer answer;
  answer.status = kNoContent;
  answer.headers = cors_headers(request_origin);
  if (!answer.headers.empty()) {
    answer.headers.push_back({"Access-Control-Max-Age", std::string(kPreflightMaxAgeSeconds)});
  }
  return answer;
}

}  // namespace kelo::ipc
