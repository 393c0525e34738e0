#include "secure_store/secure_store.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "memory_credential_store.hpp"
#include "test_support.hpp"

namespace kelo::secure_store {
namespace {

using credential::Credential;
using credential::Error;
using credential::MemoryCredentialStore;
using nlohmann::json;
using testing_support::arguments;
using testing_support::describe;

constexpr std::string_view kIdentifier = "chat.kelo.app";
constexpr std::string_view kTooLong =
    "failure Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

class SecureStore : public testing::Test {
 protected:
  std::string get(std::string_view key) {
    return describe(secure_get(arguments(json{{"key", key}}.dump()), entries_));
  }
  std::string set(std::string_view key, std::string_view value) {
    return describe(secure_set(arguments(json{{"key", key}, {"value", value}}.dump()), entries_));
  }
  std::string remove(std::string_view key) {
    return describe(secure_delete(arguments(json{{"key", key}}.dump()), entries_));
  }
  // What another program left under the target of `key`.
  void put_foreign_blob(std::string_view key, std::vector<std::uint8_t> blob) {
    Credential credential = secure_entry(key, entries_);
    credential.blob.assign(blob.begin(), blob.end());
    store_.put(std::move(credential));
  }

  MemoryCredentialStore store_;
  SecureEntries entries_{store_, std::string(kIdentifier)};
};

// --- the key rule ---

struct KeyCase {
  std::string_view name;
  std::string key;
  bool valid;
};

class KeyRule : public SecureStore, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRule, IsAppliedByEveryCommandBeforeTheStore) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(is_valid_key(c.key), c.valid);
  if (c.valid) return;
  EXPECT_EQ(get(c.key), "failure invalid key");
  EXPECT_EQ(set(c.key, "v"), "failure invalid key");
  EXPECT_EQ(remove(c.key), "failure invalid key");
  EXPECT_EQ(store_.backend_calls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyRule,
    testing::Values(KeyCase{"pageKey", "refresh_token", true},
                    KeyCase{"everyKind", "AZaz09._-", true},
                    KeyCase{"longest", std::string(kMaxKeyLength, 'k'), true},
                    KeyCase{"oneCharacter", "k", true}, KeyCase{"empty", "", false},
                    KeyCase{"tooLong", std::string(kMaxKeyLength + 1, 'k'), false},
                    KeyCase{"slash", "a/b", false}, KeyCase{"space", "a b", false},
                    KeyCase{"nonAscii", "cl\xC3\xA9", false},
                    KeyCase{"zeroByte", std::string("a\0b", 3), false},
                    KeyCase{"colon", "a:b", false}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

TEST_F(SecureStore, LongestKeyIsStoredUnderItsTarget) {
  const std::string key(kMaxKeyLength, 'k');
  EXPECT_EQ(set(key, "v"), "json null");
  EXPECT_EQ(get(key), R"(json "v")");
}

// --- argument reading comes first ---

TEST_F(SecureStore, ArgumentTextsComeBeforeTheKeyRule) {
  struct Case {
    std::string_view command;
    std::string_view arguments;
    std::string_view expected;
  };
  const Case cases[] = {
      {"secure_get", "{}", "failure command secure_get missing required key key"},
      {"secure_get", R"({"key":5})",
       "failure invalid args `key` for command `secure_get`: expected a string, found 5"},
      {"secure_set", R"({"key":"a/b"})", "failure command secure_set missing required key value"},
      {"secure_set", R"({"value":"v"})", "failure command secure_set missing required key key"},
      {"secure_set", R"({"key":"a/b","value":null})",
       "failure invalid args `value` for command `secure_set`: expected a string, found null"},
      {"secure_delete", R"({"key":["k"]})",
       "failure invalid args `key` for command `secure_delete`: expected a string, found an "
       "array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Payload payload = arguments(c.arguments);
    CommandReply reply = CommandReply::null();
    if (c.command == kGetCommand) reply = secure_get(payload, entries_);
    if (c.command == kSetCommand) reply = secure_set(payload, entries_);
    if (c.command == kDeleteCommand) reply = secure_delete(payload, entries_);
    EXPECT_EQ(describe(reply), c.expected);
  }
  EXPECT_EQ(store_.backend_calls(), 0u);
}

TEST_F(SecureStore, RawBytesPayloadGetsTheBridgeText) {
  const Payload raw = Payload::from_raw(RawBody{{0x01}, {}});
  EXPECT_EQ(describe(secure_get(raw, entries_)),
            "failure command secure_get expected a value for key key but the IPC call used a "
            "bytes payload");
}

// --- the split between the task and the blocking pool ---

TEST_F(SecureStore, PreparingNeverTouchesTheStore) {
  PreparedCommand refused = prepare_secure_get(arguments(R"({"key":"a b"})"), entries_);
  ASSERT_TRUE(std::holds_alternative<CommandReply>(refused));
  EXPECT_EQ(describe(std::get<CommandReply>(refused)), "failure invalid key");

  PreparedCommand set_call =
      prepare_secure_set(arguments(R"({"key":"e2ee_sk","value":"secret"})"), entries_);
  PreparedCommand get_call = prepare_secure_get(arguments(R"({"key":"e2ee_sk"})"), entries_);
  ASSERT_TRUE(std::holds_alternative<CredentialCall>(set_call));
  ASSERT_TRUE(std::holds_alternative<CredentialCall>(get_call));
  EXPECT_EQ(store_.backend_calls(), 0u);

  EXPECT_EQ(describe(std::get<CredentialCall>(std::move(set_call)).run()), "json null");
  EXPECT_EQ(describe(std::get<CredentialCall>(std::move(get_call)).run()), R"(json "secret")");
}

// --- values ---

struct ValueCase {
  std::string_view name;
  std::string value;
  std::size_t utf16_units;
};

class StoredValue : public SecureStore, public testing::WithParamInterface<ValueCase> {};

TEST_P(StoredValue, ReadsBackAsWrittenAndIsKeptAsUtf16) {
  const ValueCase& c = GetParam();
  ASSERT_EQ(set("refresh_token", c.value), "json null");
  EXPECT_EQ(get("refresh_token"), "json " + json(c.value).dump());
  const std::optional<Credential> stored = store_.find("refresh_token.chat.kelo.app");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->blob.size(), 2 * c.utf16_units);
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredValue,
    testing::Values(ValueCase{"empty", "", 0}, ValueCase{"token", "tok.en-1", 8},
                    ValueCase{"cyrillic", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", 4},
                    ValueCase{"emoji", "\xF0\x9F\x98\x80", 2},
                    ValueCase{"longestAscii", std::string(1280, 'x'), 1280},
                    ValueCase{"longestEmoji", repeated("\xF0\x9F\x98\x80", 640), 1280}),
    [](const testing::TestParamInfo<ValueCase>& param) { return std::string(param.param.name); });

TEST_F(SecureStore, EmptyValueIsAnEmptyStringNotNull) {
  ASSERT_EQ(set("e2ee_pk", ""), "json null");
  EXPECT_EQ(get("e2ee_pk"), R"(json "")");
}

TEST_F(SecureStore, EntryHasTheCredentialLayout) {
  ASSERT_EQ(set("refresh_token", "ab"), "json null");
  const std::optional<Credential> stored = store_.find("refresh_token.chat.kelo.app");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->type, credential::kTypeGeneric);
  EXPECT_EQ(stored->flags, 0u);
  EXPECT_EQ(stored->user_name, "refresh_token");
  EXPECT_EQ(stored->target_alias, "");
  EXPECT_EQ(stored->persist, credential::Persist::kEnterprise);
  EXPECT_EQ(std::vector<std::uint8_t>(stored->blob.begin(), stored->blob.end()),
            (std::vector<std::uint8_t>{0x61, 0x00, 0x62, 0x00}));
  EXPECT_NE(stored->comment.find("0.3.0"), std::string::npos) << stored->comment;
}

TEST_F(SecureStore, SecondSetWinsAndLeavesOneEntry) {
  ASSERT_EQ(set("refresh_token", "first"), "json null");
  ASSERT_EQ(set("refresh_token", "second"), "json null");
  EXPECT_EQ(get("refresh_token"), R"(json "second")");
  EXPECT_EQ(store_.size(), 1u);
}

TEST_F(SecureStore, ValueOverTheLimitFailsAndKeepsThePreviousOne) {
  ASSERT_EQ(set("refresh_token", "previous"), "json null");
  const std::size_t calls = store_.backend_calls();
  // 1,281 units each: one unit too many, counted as UTF-16 rather than as bytes or characters.
  EXPECT_EQ(set("refresh_token", std::string(1281, 'x')), kTooLong);
  EXPECT_EQ(set("refresh_token", repeated("\xF0\x9F\x98\x80", 640) + "x"), kTooLong);
  EXPECT_EQ(store_.backend_calls(), calls) << "the limit is checked before the store is asked";
  EXPECT_EQ(get("refresh_token"), R"(json "previous")");
}

TEST_F(SecureStore, MissingEntryReadsAsNullAndDeletesAsDone) {
  EXPECT_EQ(get("refresh_token"), "json null");
  EXPECT_EQ(remove("refresh_token"), "json null");
  ASSERT_EQ(set("refresh_token", "v"), "json null");
  EXPECT_EQ(remove("refresh_token"), "json null");
  EXPECT_EQ(get("refresh_token"), "json null");
  EXPECT_EQ(remove("refresh_token"), "json null");
  EXPECT_EQ(store_.size(), 0u);
}

TEST_F(SecureStore, EntriesOfOtherKeysAreLeftAlone) {
  ASSERT_EQ(set("e2ee_sk", "s"), "json null");
  ASSERT_EQ(set("e2ee_pk", "p"), "json null");
  ASSERT_EQ(remove("e2ee_sk"), "json null");
  EXPECT_EQ(get("e2ee_pk"), R"(json "p")");
}

TEST_F(SecureStore, UndecodableStoredBlobFailsButCanBeReplacedOrDeleted) {
  const std::vector<std::vector<std::uint8_t>> blobs = {
      {0x61},                    // odd length
      {0x61, 0x00, 0x62},        // odd length
      {0x3D, 0xD8},              // high surrogate alone
      {0x00, 0xDE, 0x61, 0x00},  // low surrogate alone
  };
  for (const auto& blob : blobs) {
    SCOPED_TRACE(blob.size());
    put_foreign_blob("refresh_token", blob);
    EXPECT_EQ(get("refresh_token"), "failure Data is not UTF-8 encoded");
    ASSERT_EQ(set("refresh_token", "fresh"), "json null");
    EXPECT_EQ(get("refresh_token"), R"(json "fresh")");
    put_foreign_blob("refresh_token", blob);
    EXPECT_EQ(remove("refresh_token"), "json null");
    EXPECT_EQ(get("refresh_token"), "json null");
  }
}

// --- failures of the store ---

struct StoreFailureCase {
  std::string_view name;
  Error error;
  std::string_view get;  // expected replies
  std::string_view set;
  std::string_view remove;
};

class StoreFailure : public SecureStore, public testing::WithParamInterface<StoreFailureCase> {};

TEST_P(StoreFailure, BecomesTheAnswerTextAndChangesNothing) {
  const StoreFailureCase& c = GetParam();
  ASSERT_EQ(set("refresh_token", "kept"), "json null");
  store_.fail_reads(c.error);
  store_.fail_writes(c.error);
  store_.fail_removals(c.error);
  EXPECT_EQ(get("refresh_token"), c.get);
  EXPECT_EQ(set("refresh_token", "new"), c.set);
  EXPECT_EQ(remove("refresh_token"), c.remove);
  store_.fail_reads(std::nullopt);
  EXPECT_EQ(get("refresh_token"), R"(json "kept")");
}

constexpr std::string_view kUnreachable =
    "failure Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";

INSTANTIATE_TEST_SUITE_P(
    Table, StoreFailure,
    testing::Values(
        StoreFailureCase{"notFound", Error::kNotFound, "json null",
                         "failure No matching entry found in secure storage", "json null"},
        StoreFailureCase{"noLogonSession", Error::kNoSuchLogonSession, kUnreachable, kUnreachable,
                         kUnreachable},
        StoreFailureCase{
            "invalidParameter", Error::kInvalidParameter,
            "failure Platform secure storage failure: Windows ERROR_INVALID_PARAMETER",
            "failure Platform secure storage failure: Windows ERROR_INVALID_PARAMETER",
            "failure Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
        StoreFailureCase{"invalidFlags", Error::kInvalidFlags,
                         "failure Platform secure storage failure: Windows ERROR_INVALID_FLAGS",
                         "failure Platform secure storage failure: Windows ERROR_INVALID_FLAGS",
                         "failure Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
        StoreFailureCase{"badUsername", Error::kBadUsername,
                         "failure Platform secure storage failure: Windows ERROR_BAD_USERNAME",
                         "failure Platform secure storage failure: Windows ERROR_BAD_USERNAME",
                         "failure Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
        StoreFailureCase{"internal", Error::kInternalError,
                         "failure Platform secure storage failure: Windows error code 1359",
                         "failure Platform secure storage failure: Windows error code 1359",
                         "failure Platform secure storage failure: Windows error code 1359"},
        StoreFailureCase{"accessDenied", static_cast<Error>(5),
                         "failure Platform secure storage failure: Windows error code 5",
                         "failure Platform secure storage failure: Windows error code 5",
                         "failure Platform secure storage failure: Windows error code 5"}),
    [](const testing::TestParamInfo<StoreFailureCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace kelo::secure_store
