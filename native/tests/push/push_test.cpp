/*
 * Tests the push commands by parsing a JSON body the way the command table would, calling
 * push_supported or push_token, and turning each CommandReply into a short string so every case is
 * a plain string compare. describe and call_push_token give each case the same path: parse, call,
 * flatten the reply. The parameterised suite pins which config shapes are accepted (an object with
 * four named string fields, or an array of four strings) and the exact error text for each refused
 * shape. Two further tests check that error text never echoes a value and that a bytes payload
 * gets its own message.
 */
#include "push/push.hpp"

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "command/payload.hpp"

namespace kelo::push {
namespace {

// Flattens a reply to "json " or "failure " followed by the reply's text, or to a fixed "binary
// answer" for any other content, so expectations need no variant handling.
std::string describe(const CommandReply& reply) {
  const CommandReply::Content& content = reply.content();
  if (const auto* answer = std::get_if<JsonAnswer>(&content)) return "json " + answer->text;
  if (const auto* failure = std::get_if<Failure>(&content)) return "failure " + failure->text;
  return "binary answer";
}

// Calls push_token the way the command table does: with the parsed arguments and the text.
std::string call_push_token(std::string_view body) {
  const Result<Payload> payload = Payload::parse_json(kTokenCommand, body);
  // A parse failure gets its own "unparsable" prefix, so a body that never reached push_token
  // cannot match any expected reply.
  if (!payload) return "unparsable " + payload.failure();
  return describe(push_token(payload.value(), body));
}

// Called twice to show the answer does not change from one call to the next.
TEST(PushSupported, IsAlwaysFalse) {
  EXPECT_EQ(describe(push_supported()), "json false");
  EXPECT_EQ(describe(push_supported()), "json false");
}

struct TokenCase {
  std::string_view name;
  std::string_view body;
  std::string_view expected;
};

class PushToken : public testing::TestWithParam<TokenCase> {};

TEST_P(PushToken, ReadsTheConfigurationAndAnswersNull) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(call_push_token(c.body), c.expected);
}

// Every refusal of the config value shares this prefix, and invalid() appends one clause to it, so
// a case's expectation differs from the others only in that clause.
constexpr std::string_view kInvalid = "failure invalid args `config` for command `push_token`: ";

std::string invalid(std::string_view description) {
  return std::string(kInvalid) + std::string(description);
}

const std::string kMissingSender = invalid("missing field `senderId`");
const std::string kRepeatedApiKey = invalid("duplicate field `apiKey`");
// With both projectId and apiKey repeated in "firstRepeatedFieldNamed", only projectId is named:
// the first repeat met in the text.
const std::string kRepeatedProject = invalid("duplicate field `projectId`");
const std::string kApiKeyNumber = invalid("field `apiKey`: expected a string, found 5");
// An array is read in the order projectId, applicationId, apiKey, senderId, which is why the null
// in the fourth place of "arrayWithNull" is reported against senderId.
const std::string kSenderNull = invalid("field `senderId`: expected a string, found null");
const std::string kThreeElements = invalid("expected an array of 4 strings, found an array of 3");
const std::string kFiveElements = invalid("expected an array of 4 strings, found an array of 5");
const std::string kNotConfig =
    invalid("expected an object or an array of 4 strings, found a string");

// The lambda at the end turns each case's name into the test name, so names must stay unique and
// usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, PushToken,
    testing::Values(
        TokenCase{"object",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k","senderId":"s"}})",
                  "json null"},
        TokenCase{"extraField",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k","senderId":"s",)"
                  R"("vapidKey":"v"}})",
                  "json null"},
        TokenCase{"unknownFieldTwice",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k","senderId":"s",)"
                  R"("x":1,"x":2}})",
                  "json null"},
        TokenCase{"array", R"({"config":["p","a","k","s"]})", "json null"},
        TokenCase{"missingSender",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k"}})",
                  kMissingSender},
        TokenCase{"fieldTwice",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k","apiKey":"k2",)"
                  R"("senderId":"s"}})",
                  kRepeatedApiKey},
        TokenCase{"firstRepeatedFieldNamed",
                  R"({"config":{"projectId":"p","projectId":"p","applicationId":"a","apiKey":"k",)"
                  R"("apiKey":"k","senderId":"s"}})",
                  kRepeatedProject},
        // Only the config the arguments keep counts: the last one.
        TokenCase{"earlierConfigRepeatsField",
                  R"({"config":{"apiKey":"k","apiKey":"k"},)"
                  R"("config":{"projectId":"p","applicationId":"a","apiKey":"k","senderId":"s"}})",
                  "json null"},
        TokenCase{"laterConfigRepeatsField",
                  R"({"config":["p","a","k","s"],)"
                  R"("config":{"projectId":"p","projectId":"p","applicationId":"a","apiKey":"k",)"
                  R"("senderId":"s"}})",
                  kRepeatedProject},
        // A repeated field further down belongs to another object.
        TokenCase{"nestedRepeatIgnored",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":"k","senderId":"s",)"
                  R"("extra":{"apiKey":1,"apiKey":2}},"other":{"apiKey":1,"apiKey":2}})",
                  "json null"},
        TokenCase{"wrongType",
                  R"({"config":{"projectId":"p","applicationId":"a","apiKey":5,"senderId":"s"}})",
                  kApiKeyNumber},
        TokenCase{"arrayOfThree", R"({"config":["p","a","k"]})", kThreeElements},
        TokenCase{"arrayOfFive", R"({"config":["p","a","k","s","x"]})", kFiveElements},
        TokenCase{"arrayWithNull", R"({"config":["p","a","k",null]})", kSenderNull},
        TokenCase{"string", R"({"config":"p"})", kNotConfig},
        TokenCase{"missingConfig", R"({"settings":{}})",
                  "failure command push_token missing required key config"}),
    [](const testing::TestParamInfo<TokenCase>& param) { return std::string(param.param.name); });

TEST(PushToken, DescriptionNeverEchoesAValue) {
  const std::string reply = call_push_token(
      R"({"config":{"projectId":"secret-project","applicationId":"a","apiKey":["secret-key"],)"
      R"("senderId":"s"}})");
  EXPECT_EQ(reply, invalid("field `apiKey`: expected a string, found an array"));
  // The project id and the array both hold "secret", so finding it anywhere in the reply would
  // mean an input value leaked into the description; only the type found may appear.
  EXPECT_EQ(reply.find("secret"), std::string::npos);
}

TEST(PushToken, RawBytesPayloadGetsTheBridgeText) {
  // A payload built from raw bytes instead of parsed JSON, with an empty body text; push_token
  // must refuse it with the bytes-payload message rather than look for config in the bytes.
  const Payload raw = Payload::from_raw(RawBody{{0x7B, 0x7D}, {}});
  EXPECT_EQ(describe(push_token(raw, "")),
            "failure command push_token expected a value for key config but the IPC call used a "
            "bytes payload");
}

}  // namespace
}  // namespace kelo::push
