#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/answer.hpp"

namespace kelo {
namespace {

using nlohmann::json;
using testing::IsEmpty;

std::string text_of(const Bytes& body) {
  return std::string(body.begin(), body.end());
}

std::optional<std::string> header(const ipc::Answer& answer, std::string_view name) {
  for (const ipc::Header& h : answer.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

// The headers the page's bridge sets on its calls (JSON and raw form).
const std::set<std::string> kPageRequestHeaders = {"content-type", "x-kelo-call", "x-kelo-url",
                                                   "x-kelo-method", "x-kelo-content-type"};

std::set<std::string> comma_list(std::string_view list) {
  std::set<std::string> items;
  std::stringstream stream{std::string(list)};
  std::string item;
  while (std::getline(stream, item, ',')) {
    const auto first = item.find_first_not_of(' ');
    const auto last = item.find_last_not_of(' ');
    if (first != std::string::npos) items.insert(item.substr(first, last - first + 1));
  }
  return items;
}

TEST(IpcAnswer, CarriesTheReplyAsStatusTypeAndBody) {
  struct Case {
    std::string_view name;
    CommandReply reply;
    std::uint16_t status;
    std::string_view content_type;
    std::string body;
  };
  const Case cases[] = {
      {"value", CommandReply::json(json{{"addresses", {"127.0.0.1"}}, {"source", "literal"}}), 200,
       "application/json", R"({"addresses":["127.0.0.1"],"source":"literal"})"},
      {"ordered value",
       CommandReply::json(
           nlohmann::ordered_json{{"mode", {{"mode", "google"}}}, {"lastSource", nullptr}}),
       200, "application/json", R"({"mode":{"mode":"google"},"lastSource":null})"},
      {"null", CommandReply::null(), 200, "application/json", "null"},
      {"number", CommandReply::json(json(404)), 200, "application/json", "404"},
      {"bytes", CommandReply::binary(Bytes{0x00, 0xFF, 0x0A, 0x22}), 200,
       "application/octet-stream", std::string("\x00\xFF\n\"", 4)},
      {"no bytes", CommandReply::binary(Bytes{}), 200, "application/octet-stream", ""},
      {"failure", CommandReply::failure("socket is closed"), 400, "application/json",
       R"("socket is closed")"},
      {"failure needing escapes", CommandReply::failure("bad \"x\"\nline\\2"), 400,
       "application/json", R"("bad \"x\"\nline\\2")"},
      {"failure with invalid UTF-8", CommandReply::failure("host \xFF"), 400, "application/json",
       "\"host \xEF\xBF\xBD\""},
      {"value with invalid UTF-8", CommandReply::json(json("\xC3")), 200, "application/json",
       "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ipc::Answer answer = ipc::answer_reply(c.reply, ipc::kApplicationOrigin);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.content_type);
    EXPECT_EQ(text_of(answer.body), c.body);
  }
}

// The page rejects its call with the parsed body, so that must be exactly the failure text.
TEST(IpcAnswer, FailureBodyParsesBackToTheText) {
  const std::string text = "invalid args `id` for command `ws_send`: expected \"x\"";
  const ipc::Answer answer =
      ipc::answer_reply(CommandReply::failure(text), ipc::kApplicationOrigin);
  EXPECT_EQ(json::parse(text_of(answer.body)), text);
}

TEST(IpcAnswer, EveryAnswerToTheApplicationGrantsCors) {
  const ipc::Answer answers[] = {
      ipc::answer_reply(CommandReply::null(), "kelo://localhost"),
      ipc::answer_reply(CommandReply::failure("socket is closed"), "kelo://localhost"),
      ipc::answer_reply(CommandReply::binary(Bytes{1}), "kelo://localhost"),
      ipc::answer_preflight("kelo://localhost"),
  };
  for (const ipc::Answer& answer : answers) {
    SCOPED_TRACE(answer.status);
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "kelo://localhost");
    const auto allowed = header(answer, "Access-Control-Allow-Headers");
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(comma_list(*allowed), kPageRequestHeaders);
    const auto methods = header(answer, "Access-Control-Allow-Methods");
    ASSERT_TRUE(methods.has_value());
    EXPECT_EQ(comma_list(*methods), std::set<std::string>{"POST"});
  }
}

TEST(IpcAnswer, OtherOriginsGetNoCorsHeaders) {
  for (const std::string_view origin :
       {"", "null", "https://kelo.test", "kelo://localhost:8080", "KELO://localhost",
        "kelo://localhost/", "kelo://localhost.evil.test", "ipc://localhost"}) {
    SCOPED_TRACE(origin);
    EXPECT_THAT(ipc::answer_reply(CommandReply::null(), origin).headers, IsEmpty());
    EXPECT_THAT(ipc::answer_reply(CommandReply::failure("x"), origin).headers, IsEmpty());
    EXPECT_THAT(ipc::answer_preflight(origin).headers, IsEmpty());
  }
}

TEST(IpcAnswer, PreflightIsAnEmptySuccess) {
  const ipc::Answer answer = ipc::answer_preflight("kelo://localhost");
  EXPECT_GE(answer.status, 200);
  EXPECT_LT(answer.status, 300);
  EXPECT_THAT(answer.body, IsEmpty());
  EXPECT_THAT(answer.content_type, IsEmpty());
  EXPECT_TRUE(header(answer, "Access-Control-Max-Age").has_value());
}

}  // namespace
}  // namespace kelo
