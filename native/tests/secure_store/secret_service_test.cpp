// Integration tests of the credential layer over a real Secret Service. They need the session
// bus that scripts/with-keyring.sh makes; each suite runs as its own ctest entry with the bus it
// needs (see CMakeLists.txt).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "raw_keyring.hpp"
#include "secure_store/secret_service_store.hpp"
#include "secure_store/secure_store.hpp"
#include "stalled_secret_service.hpp"
#include "test_support.hpp"

namespace kelo::secure_store {
namespace {

using credential::SecretServiceOptions;
using credential::SecretServiceStore;
using nlohmann::json;
using std::chrono::milliseconds;
using testing_support::arguments;
using testing_support::describe;
using testing_support::RawItem;
using testing_support::RawKeyring;

// The text each command gives when the store cannot be reached: a locked collection, no service, a
// service that never answers, or no bus at all.
constexpr std::string_view kUnreachable =
    "failure Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";

// An unset address and an empty one both count as no bus.
bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

// The three commands over one store.
class Commands {
 public:
  // entries_ is built on store_, so store_ must stay declared first to be constructed first.
  explicit Commands(SecretServiceOptions options)
      : store_(std::move(options)), entries_(store_, "chat.kelo.app") {}

  std::string get(std::string_view key) {
    // The arguments are built as JSON text through the library, so keys and values are escaped the
    // way a real caller's would be.
    return describe(secure_get(arguments(json{{"key", key}}.dump()), entries_));
  }
  std::string set(std::string_view key, std::string_view value) {
    return describe(secure_set(arguments(json{{"key", key}, {"value", value}}.dump()), entries_));
  }
  std::string remove(std::string_view key) {
    return describe(secure_delete(arguments(json{{"key", key}}.dump()), entries_));
  }

 private:
  SecretServiceStore store_;
  SecureEntries entries_;
};

// The limit defaults to 20 seconds; the tests that expect a failure by timeout or lock pass a
// shorter one.
SecretServiceOptions in_collection(std::string collection,
                                   milliseconds limit = milliseconds(20000)) {
  return SecretServiceOptions{std::move(collection), limit};
}

// Quoting through the JSON library lets a value be compared as the command's JSON answer would
// show it.
std::string json_string(std::string_view text) {
  return "json " + json(text).dump();
}

// --- a keyring's "session" collection (scripts/with-keyring.sh) ---

class SecretServiceSession : public testing::Test {
 protected:
  // Both members address the "session" collection: commands_ through the layer, keyring_ directly.
  Commands commands_{in_collection("session")};
  RawKeyring keyring_{"session"};
};

TEST_F(SecretServiceSession, SetGetDelete) {
  // Covers an empty value, multi-byte values and 1280 characters, the longest that fits.
  const std::string values[] = {"token-1", "", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",
                                "\xF0\x9F\x98\x80", std::string(1280, 'x')};
  for (const std::string& value : values) {
    // The trace shows the size of the failing value, not the value itself.
    SCOPED_TRACE(value.size());
    ASSERT_EQ(commands_.set("refresh_token", value), "json null");
    EXPECT_EQ(commands_.get("refresh_token"), json_string(value));
  }
  EXPECT_EQ(commands_.remove("refresh_token"), "json null");
  // After removal get answers null, and removing the now-missing entry again is not an error
  // either.
  EXPECT_EQ(commands_.get("refresh_token"), "json null");
  EXPECT_EQ(commands_.remove("refresh_token"), "json null");
}

TEST_F(SecretServiceSession, EntryKeepsTheFixedLayout) {
  ASSERT_EQ(commands_.set("e2ee_pk", "ab\xF0\x9F\x98\x80"), "json null");
  // Setting the same key twice shows a rewrite still leaves one item with the same layout.
  ASSERT_EQ(commands_.set("e2ee_pk", "ab\xF0\x9F\x98\x80"), "json null");  // a rewrite
  const std::vector<RawItem> items = keyring_.items_with_target("e2ee_pk.chat.kelo.app");
  ASSERT_EQ(items.size(), 1u);
  const RawItem& item = items[0];
  // For key "e2ee_pk" the target is "e2ee_pk.chat.kelo.app" (the key, a dot and the entries'
  // name), the user is the key itself, and there is no other attribute.
  const std::map<std::string, std::string> expected_attributes = {
      {"target", "e2ee_pk.chat.kelo.app"},
      {"user", "e2ee_pk"},
      {"xdg:schema", "chat.kelo.app.Credential"},
  };
  EXPECT_EQ(item.attributes, expected_attributes);
  EXPECT_EQ(item.label, "e2ee_pk.chat.kelo.app");
  // The content type is written as application/octet-stream, but GNOME Keyring keeps none and
  // answers text/plain for every item, so it cannot be checked here.
  EXPECT_EQ(item.secret,
            (std::vector<std::uint8_t>{0x61, 0x00, 0x62, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(commands_.remove("e2ee_pk"), "json null");
  // The remove deletes the item from the keyring itself, not only from the layer's view.
  EXPECT_TRUE(keyring_.items_with_target("e2ee_pk.chat.kelo.app").empty());
}

TEST_F(SecretServiceSession, SecondSetReplacesTheOneItem) {
  ASSERT_EQ(commands_.set("e2ee_sk", "first"), "json null");
  ASSERT_EQ(commands_.set("e2ee_sk", "second"), "json null");
  EXPECT_EQ(commands_.get("e2ee_sk"), R"(json "second")");
  // A replacement, not a second item beside the first.
  EXPECT_EQ(keyring_.items_with_target("e2ee_sk.chat.kelo.app").size(), 1u);
  EXPECT_EQ(commands_.remove("e2ee_sk"), "json null");
}

TEST_F(SecretServiceSession, EntryWrittenByAnotherProgramIsFoundByTargetAlone) {
  // Another user name under our target: read, then replaced as a whole by a set.
  keyring_.store({{"target", "foreign.chat.kelo.app"}, {"user", "someone"}},
                 {0x68, 0x00, 0x69, 0x00}, "text/plain");
  // Found by its target even though its user attribute is not the key, and its bytes read back as
  // the value the test expects.
  EXPECT_EQ(commands_.get("foreign"), R"(json "hi")");
  ASSERT_EQ(commands_.set("foreign", "ours"), "json null");
  const std::vector<RawItem> items = keyring_.items_with_target("foreign.chat.kelo.app");
  ASSERT_EQ(items.size(), 1u);
  // The set rewrote the user attribute to the key, showing the foreign item was replaced as a
  // whole.
  EXPECT_EQ(items[0].attributes.at("user"), "foreign");
  EXPECT_EQ(commands_.get("foreign"), R"(json "ours")");
  EXPECT_EQ(commands_.remove("foreign"), "json null");
}

TEST_F(SecretServiceSession, UndecodableBlobFailsAndCanBeReplacedOrDeleted) {
  // Two blobs the get cannot decode, one of odd length and one of even length.
  const std::vector<std::vector<std::uint8_t>> blobs = {{0x61}, {0x3D, 0xD8}};
  for (const auto& blob : blobs) {
    SCOPED_TRACE(blob.size());
    keyring_.store({{"target", "odd.chat.kelo.app"}, {"user", "odd"}}, blob,
                   "application/octet-stream");
    EXPECT_EQ(commands_.get("odd"), "failure Data is not UTF-8 encoded");
    // A set over an undecodable entry still succeeds and replaces it.
    ASSERT_EQ(commands_.set("odd", "fixed"), "json null");
    EXPECT_EQ(commands_.get("odd"), R"(json "fixed")");
    // Planted again so that remove is also tried against an undecodable entry.
    keyring_.store({{"target", "odd.chat.kelo.app"}, {"user", "odd"}}, blob,
                   "application/octet-stream");
    EXPECT_EQ(commands_.remove("odd"), "json null");
    EXPECT_EQ(commands_.get("odd"), "json null");
  }
}

TEST_F(SecretServiceSession, ValueOverTheLimitLeavesTheEntryAlone) {
  ASSERT_EQ(commands_.set("refresh_token", "kept"), "json null");
  // 1280 characters pass in SetGetDelete and 1281 fail here, so this value sits one character past
  // the limit.
  EXPECT_EQ(commands_.set("refresh_token", std::string(1281, 'x')),
            "failure Attribute 'password encoded as UTF-16' is longer than platform limit of "
            "2560 chars");
  // The refused set left the earlier value in place.
  EXPECT_EQ(commands_.get("refresh_token"), R"(json "kept")");
  EXPECT_EQ(commands_.remove("refresh_token"), "json null");
}

TEST_F(SecretServiceSession, CollectionThatDoesNotExist) {
  // A missing collection reads as empty: get answers null and remove succeeds, but set cannot
  // store into it and fails as unreachable.
  Commands elsewhere(in_collection("kelo-no-such-collection"));
  EXPECT_EQ(elsewhere.get("refresh_token"), "json null");
  EXPECT_EQ(elsewhere.remove("refresh_token"), "json null");
  EXPECT_EQ(elsewhere.set("refresh_token", "v"), kUnreachable);
}

TEST_F(SecretServiceSession, CallsRunAtTheSameTime) {
  // Each thread uses its own key, so threads never touch each other's entries; only the calls
  // overlap.
  constexpr int kThreads = 6;
  // One slot per thread, written only by that thread; an empty slot means every step matched.
  std::vector<std::string> failures(kThreads);
  {
    // The jthreads join when this block ends, before the slots are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t, &failures] {
        const std::string key = "parallel_" + std::to_string(t);
        for (int round = 0; round < 3; ++round) {
          const std::string value = key + "/" + std::to_string(round);
          // A braced initialiser runs its calls in order, so each round is set, then get, then
          // remove.
          const std::string steps[] = {commands_.set(key, value), commands_.get(key),
                                       commands_.remove(key)};
          const std::string expected[] = {"json null", json_string(value), "json null"};
          for (int i = 0; i < 3; ++i) {
            // Only the last mismatch is kept, but any one leaves the thread's slot non-empty.
            if (steps[i] != expected[i]) failures[static_cast<std::size_t>(t)] = steps[i];
          }
        }
      });
    }
  }
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// --- the keyring's default collection (unlocked by scripts/with-keyring.sh) ---

TEST(SecretServiceDefault, DefaultCollectionIsUsedInNormalUse) {
  // With default options the item must land in the "default" collection and not in "session", as
  // the two lookups below check.
  Commands commands{SecretServiceOptions{}};
  ASSERT_EQ(commands.set("refresh_token", "in login"), "json null");
  EXPECT_EQ(commands.get("refresh_token"), R"(json "in login")");
  RawKeyring login("default");
  EXPECT_EQ(login.items_with_target("refresh_token.chat.kelo.app").size(), 1u);
  RawKeyring session("session");
  EXPECT_TRUE(session.items_with_target("refresh_token.chat.kelo.app").empty());
  EXPECT_EQ(commands.remove("refresh_token"), "json null");
}

TEST(SecretServiceLocked, LockedCollectionIsAnInaccessibleStore) {
  // A 3 second limit keeps each failing call short, so all three must finish within 15 seconds.
  Commands commands(in_collection("default", milliseconds(3000)));
  ASSERT_EQ(commands.set("refresh_token", "locked away"), "json null");
  RawKeyring login("default");
  // Locked after the set, so an entry already sits behind the lock.
  login.lock();
  // Unlocking needs a prompt, which no one can answer here.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands.get("refresh_token"), kUnreachable);
  EXPECT_EQ(commands.set("refresh_token", "new"), kUnreachable);
  EXPECT_EQ(commands.remove("refresh_token"), kUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  const std::vector<RawItem> items = login.items_with_target("refresh_token.chat.kelo.app");
  ASSERT_EQ(items.size(), 1u) << "the failed delete must leave the entry";
  // The item is still locked afterwards: no command unlocked the collection.
  EXPECT_TRUE(items[0].locked);
}

// --- a bus without a Secret Service (scripts/with-keyring.sh --bare) ---

TEST(SecretServiceBareBus, MissingServiceIsAnInaccessibleStore) {
  // A bus must exist here, so that the failure comes from the missing service and not from a
  // missing bus.
  ASSERT_TRUE(has_session_bus()) << "run through scripts/with-keyring.sh --bare";
  Commands commands(in_collection("session"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands.get("refresh_token"), kUnreachable);
  EXPECT_EQ(commands.set("refresh_token", "v"), kUnreachable);
  EXPECT_EQ(commands.remove("refresh_token"), kUnreachable);
  // Under 5 seconds although the limit is 20, so a missing service fails at once instead of
  // waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SecretServiceBareBus, ServiceThatNeverAnswersIsCutOffAtTheLimit) {
  ASSERT_TRUE(has_session_bus()) << "run through scripts/with-keyring.sh --bare";
  // A service that takes the name but, as the test's name says, never answers, so each call must
  // run into the 400 ms limit.
  const testing_support::StalledSecretService stalled;
  ASSERT_TRUE(stalled.owns_name());
  Commands commands(in_collection("session", milliseconds(400)));
  // The unary plus turns each captureless lambda into a function pointer, so all three share one
  // type and fit in one initializer list.
  for (const auto& call : {+[](Commands& c) { return c.get("refresh_token"); },
                           +[](Commands& c) { return c.set("refresh_token", "v"); },
                           +[](Commands& c) { return c.remove("refresh_token"); }}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(commands), kUnreachable);
    const auto took = std::chrono::steady_clock::now() - start;
    // At least 300 ms shows the call waited for the 400 ms limit instead of failing at once; under
    // 5 seconds shows it did not wait any longer.
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// --- no session bus at all (the ctest entry removes its address) ---

TEST(SecretServiceNoBus, MissingBusIsAnInaccessibleStore) {
  // Fails rather than skips when a bus address is set, so a wrongly configured run is noticed.
  ASSERT_FALSE(has_session_bus()) << "run without DBUS_SESSION_BUS_ADDRESS";
  Commands commands(in_collection("default"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands.get("refresh_token"), kUnreachable);
  EXPECT_EQ(commands.set("refresh_token", "v"), kUnreachable);
  EXPECT_EQ(commands.remove("refresh_token"), kUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// --- a later process finds what an earlier one stored (same keyring session) ---

// Phases of one ctest entry that runs this binary twice inside one keyring session; the phase is
// given in KELO_SECRET_PHASE.
TEST(SecretServiceAcrossProcesses, ValueOutlivesTheProcessThatStoredIt) {
  const char* phase = std::getenv("KELO_SECRET_PHASE");
  // Skipped in ordinary runs, where the variable is unset.
  if (phase == nullptr) GTEST_SKIP() << "runs only as a phase of the across-processes entry";
  Commands commands(in_collection("session"));
  const std::string_view which(phase);
  // The "write" phase stores the value; the "read" phase checks it and then removes it, leaving
  // the collection as it was found.
  if (which == "write") {
    EXPECT_EQ(commands.set("refresh_token", "from the first process"), "json null");
  } else if (which == "read") {
    EXPECT_EQ(commands.get("refresh_token"), R"(json "from the first process")");
    EXPECT_EQ(commands.remove("refresh_token"), "json null");
  } else {
    // Any other value fails, so a misspelt phase cannot pass unnoticed.
    FAIL() << "unknown phase " << which;
  }
}

}  // namespace
}  // namespace kelo::secure_store
