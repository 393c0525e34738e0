/*
 * Tests how Arguments reads typed values out of a command's payload, and the failure text each
 * read gives. A table of ReadCase rows goes through read_as_json, which turns every successful
 * read into JSON so that one comparison serves numbers, strings and objects. Separate tests cover
 * a bytes payload, reading only on demand, and a converter supplied by the caller. Every expected
 * failure names both the argument key and the command name passed to the Arguments constructor.
 */
#include "command/arguments.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command/payload.hpp"

namespace kelo {
namespace {

using nlohmann::json;

// Picks which typed reader read_as_json calls. A kObject read already yields JSON, so it needs no
// conversion.
enum class Kind { kU32, kString, kObject };

// Reads one argument and gives the value back as JSON, so one table can hold every type.
Result<json> read_as_json(const Arguments& arguments, Kind kind, std::string_view key) {
  switch (kind) {
    case Kind::kU32: {
      auto value = arguments.read_u32(key);
      if (!value) return std::move(value).take_failure();
      return json(value.value());
    }
    case Kind::kString: {
      auto value = arguments.read_string(key);
      if (!value) return std::move(value).take_failure();
      return json(value.value());
    }
    case Kind::kObject:
      return arguments.read_object(key);
  }
  return Failure{"unknown kind"};
}

// json::parse throws on malformed text, so a typo in a table row ends the test with an exception
// and not with a read failure.
Payload json_payload(std::string_view text) {
  return Payload::from_json(json::parse(text));
}

// One table row: the arguments object, which reader to use on which key, and exactly one of
// expected_value and expected_failure filled in.
struct ReadCase {
  std::string_view name;
  std::string_view arguments;  // JSON object text
  Kind kind;
  std::string_view key;
  std::string_view expected_value;    // JSON text; empty when the read must fail
  std::string_view expected_failure;  // empty when the read must succeed
};

class ReadArgument : public testing::TestWithParam<ReadCase> {};

// Every row is read under the command name ws_send, which is why every failure text in the table
// mentions it.
TEST_P(ReadArgument, GivesTheValueOrTheBridgeText) {
  const ReadCase& c = GetParam();
  const Payload payload = json_payload(c.arguments);
  const Arguments arguments("ws_send", payload);
  const Result<json> read = read_as_json(arguments, c.kind, c.key);
  // An empty expected_failure selects the success branch. The streamed message shows the failure
  // text, or the unexpected value, when an assertion trips.
  if (c.expected_failure.empty()) {
    ASSERT_TRUE(read.ok()) << read.failure();
    EXPECT_EQ(read.value(), json::parse(c.expected_value));
  } else {
    ASSERT_FALSE(read.ok()) << read.value().dump();
    EXPECT_EQ(read.failure(), c.expected_failure);
  }
}

// Shared prefix of the range failure for `id`; ReadsNothingBeforeItIsAsked appends the found part
// to it. 4294967295 is 2^32 − 1, the largest unsigned 32-bit value.
constexpr std::string_view kIdRange =
    "invalid args `id` for command `ws_send`: expected an integer "
    "from 0 to 4294967295, found ";

// The rows pin both ends of the range: 0, -0 and 4294967295 pass, while 4294967296 and -1 fail. A
// number with a fraction or a decimal point fails even when it is whole, as 5.0 does. The found
// part echoes numbers as written and null as null, and names the kind of other values: a string, a
// boolean, an array. Key lookup is exact, so "ID" and "Id" do not satisfy "id". The closing lambda
// makes each row's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadArgument,
    testing::Values(
        ReadCase{"id", R"({"id":7,"data":"x"})", Kind::kU32, "id", "7", ""},
        ReadCase{"idZero", R"({"id":0})", Kind::kU32, "id", "0", ""},
        ReadCase{"idNegativeZero", R"({"id":-0})", Kind::kU32, "id", "0", ""},
        ReadCase{"idLargest", R"({"id":4294967295})", Kind::kU32, "id", "4294967295", ""},
        ReadCase{"idTooLarge", R"({"id":4294967296})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found 4294967296"},
        ReadCase{"idNegative", R"({"id":-1})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found -1"},
        ReadCase{"idFraction", R"({"id":1.5})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found 1.5"},
        ReadCase{"idWholeFloat", R"({"id":5.0})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found 5.0"},
        ReadCase{"idString", R"({"id":"5"})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found a string"},
        ReadCase{"idNull", R"({"id":null})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found null"},
        ReadCase{"idBoolean", R"({"id":true})", Kind::kU32, "id", "",
                 "invalid args `id` for command `ws_send`: expected an integer from 0 to "
                 "4294967295, found a boolean"},
        ReadCase{"idMissing", R"({"data":"x"})", Kind::kU32, "id", "",
                 "command ws_send missing required key id"},
        ReadCase{"keyIsCaseSensitive", R"({"ID":1,"Id":2})", Kind::kU32, "id", "",
                 "command ws_send missing required key id"},
        ReadCase{"string", R"({"data":"hello"})", Kind::kString, "data", R"("hello")", ""},
        ReadCase{"emptyString", R"({"data":""})", Kind::kString, "data", R"("")", ""},
        ReadCase{"stringGivenNumber", R"({"data":5})", Kind::kString, "data", "",
                 "invalid args `data` for command `ws_send`: expected a string, found 5"},
        ReadCase{"stringGivenArray", R"({"data":["x"]})", Kind::kString, "data", "",
                 "invalid args `data` for command `ws_send`: expected a string, found an array"},
        ReadCase{"stringMissing", R"({"id":1})", Kind::kString, "data", "",
                 "command ws_send missing required key data"},
        ReadCase{"object", R"({"mode":{"mode":"custom","url":"https://d.test/q"}})", Kind::kObject,
                 "mode", R"({"mode":"custom","url":"https://d.test/q"})", ""},
        ReadCase{"objectGivenString", R"({"mode":"system"})", Kind::kObject, "mode", "",
                 "invalid args `mode` for command `ws_send`: expected an object, found a string"},
        ReadCase{"objectGivenNull", R"({"mode":null})", Kind::kObject, "mode", "",
                 "invalid args `mode` for command `ws_send`: expected an object, found null"}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// A bytes payload has no JSON keys, so each string read fails with a text naming the command and
// the key. The x-kelo-url header does not stand in for the url key.
TEST(Arguments, RawPayloadFailsEveryJsonKey) {
  RequestHeaders headers;
  headers.add("x-kelo-url", "https://s3.test/o");
  const Payload payload = Payload::from_raw(RawBody{Bytes{1, 2, 3}, headers});
  const Arguments arguments("net_upload", payload);
  for (const std::string_view key : {"url", "data"}) {
    const Result<std::string> read = arguments.read_string(key);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure(), "command net_upload expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload");
  }
}

// Only the keys a command reads are looked at: a broken key nobody reads does no harm, and the
// first read that fails is the one reported.
TEST(Arguments, ReadsNothingBeforeItIsAsked) {
  // Here id holds a string, yet the data read still succeeds, because nothing looks at id until
  // read_u32 is called on it.
  const Payload payload = json_payload(R"({"id":"not a number","data":"frame"})");
  const Arguments arguments("ws_send", payload);

  const Result<std::string> data = arguments.read_string("data");
  ASSERT_TRUE(data.ok()) << data.failure();
  EXPECT_EQ(data.value(), "frame");

  const Result<std::uint32_t> id = arguments.read_u32("id");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.failure(), std::string(kIdRange) + "a string");
}

// read with a converter hands the raw JSON value to the lambda and prefixes the lambda's failure
// with the key and the command. In this case value("mode", "") yields "carrier pigeon", so the
// lambda returns "unknown variant".
TEST(Arguments, CustomConversionFailureNamesKeyAndCommand) {
  const Payload payload = json_payload(R"({"mode":{"mode":"carrier pigeon"}})");
  const Arguments arguments("net_set_dns", payload);
  const auto tag = [](const json& value) -> Result<std::string> {
    if (value.value("mode", "") == "system") return std::string("system");
    return Failure{"unknown variant"};
  };
  const Result<std::string> read = arguments.read("mode", tag);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.failure(), "invalid args `mode` for command `net_set_dns`: unknown variant");
}

}  // namespace
}  // namespace kelo
