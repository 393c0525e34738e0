#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.hpp"
#include "command/reply.hpp"

// The HTTP answer of the `ipc://localhost/` command scheme, as a plain value. The shell turns it
// into the web view's response type; everything that decides status, headers and body is here.
namespace kelo::ipc {

// The page's origin. Command calls are cross-origin (ipc:// is another origin), so only this
// origin is given CORS permission to read the answers.
inline constexpr std::string_view kApplicationOrigin = "kelo://localhost";

// Headers the page may put on a command call: the argument type, the call counter and the
// parameters of a raw upload.
inline constexpr std::string_view kAllowedRequestHeaders =
    "content-type, x-kelo-call, x-kelo-url, x-kelo-method, x-kelo-content-type";

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Answer {
  std::uint16_t status = 200;
  std::string content_type;  // empty: the answer has no body
  std::vector<Header> headers;
  Bytes body;
};

// 200 with the JSON value or the raw bytes, or 400 with the failure text as a JSON string.
// `request_origin` is the call's Origin header (empty when it had none).
Answer answer_reply(CommandReply reply, std::string_view request_origin);

// The answer to a CORS preflight (OPTIONS) of a command call.
Answer answer_preflight(std::string_view request_origin);

}  // namespace kelo::ipc
