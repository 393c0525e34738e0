/*
 * Tests the checks the credential layer makes before it calls its backend, using
 * MemoryCredentialStore so the number of backend calls can be read. Each write case starts from
 * one valid credential, changes it through a lambda, and expects either acceptance with one stored
 * entry or a specific Error with no backend call at all. A last test shows an empty target is
 * refused on read and remove as well.
 */
#include "secure_store/credential_store.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "memory_credential_store.hpp"

namespace kelo::credential {
namespace {

// The blob is exactly kMaxBlobBytes long, so the "blobTooLong" case crosses the limit by adding a
// single byte while the untouched credential is still accepted.
Credential valid_credential() {
  Credential credential;
  credential.target_name = "refresh_token.chat.kelo.app";
  credential.user_name = "refresh_token";
  credential.comment = "written by a test";
  credential.blob = SecretBytes(kMaxBlobBytes, 0x41);
  return credential;
}

struct WriteCase {
  std::string_view name;
  std::function<void(Credential&)> change;
  std::optional<Error> expected;  // nullopt: accepted
};

class CredentialWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(CredentialWrite, ChecksTheLimitsBeforeTheBackend) {
  const WriteCase& c = GetParam();
  MemoryCredentialStore store;
  Credential credential = valid_credential();
  c.change(credential);
  const Outcome<Done> written = store.write(credential);
  if (c.expected) {
    ASSERT_TRUE(std::holds_alternative<Error>(written));
    EXPECT_EQ(std::get<Error>(written), *c.expected);
    EXPECT_EQ(store.backend_calls(), 0u) << "a refused credential must not reach the backend";
  } else {
    ASSERT_TRUE(std::holds_alternative<Done>(written));
    // One stored entry shows the write got past the checks and reached the backend.
    EXPECT_EQ(store.size(), 1u);
  }
}

// A too-long user name gets kBadUsername, a non-default flags value kInvalidFlags, and every other
// refusal kInvalidParameter; an empty blob and session persistence are accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CredentialWrite,
    testing::Values(
        WriteCase{"atEveryLimit",
                  [](Credential& c) {
                    // All four strings sit at their maximum length at once, showing each limit is
                    // inclusive.
                    c.user_name = std::string(kMaxUserNameLength, 'u');
                    c.comment = std::string(kMaxStringLength, 'c');
                    c.target_alias = std::string(kMaxStringLength, 'a');
                    c.target_name = std::string(kMaxTargetNameLength, 't');
                  },
                  std::nullopt},
        WriteCase{"emptyBlob", [](Credential& c) { c.blob.clear(); }, std::nullopt},
        WriteCase{"sessionPersistence", [](Credential& c) { c.persist = Persist::kSession; },
                  std::nullopt},
        WriteCase{"flags", [](Credential& c) { c.flags = 2; }, Error::kInvalidFlags},
        WriteCase{"notGeneric", [](Credential& c) { c.type = 2; }, Error::kInvalidParameter},
        WriteCase{"emptyTarget", [](Credential& c) { c.target_name.clear(); },
                  Error::kInvalidParameter},
        WriteCase{"longTarget",
                  [](Credential& c) { c.target_name = std::string(kMaxTargetNameLength + 1, 't'); },
                  Error::kInvalidParameter},
        WriteCase{"blobTooLong", [](Credential& c) { c.blob.push_back(0x41); },
                  Error::kInvalidParameter},
        WriteCase{"unknownPersistence", [](Credential& c) { c.persist = static_cast<Persist>(4); },
                  Error::kInvalidParameter},
        WriteCase{"longComment",
                  [](Credential& c) { c.comment = std::string(kMaxStringLength + 1, 'c'); },
                  Error::kInvalidParameter},
        // Lengths count UTF-16 units: 256 characters of two UTF-8 bytes each still fit.
        WriteCase{"commentCountsUnits",
                  [](Credential& c) {
                    // Cleared first because valid_credential already sets a comment, which the
                    // loop would otherwise extend.
                    c.comment.clear();
                    // kMaxStringLength characters but twice as many bytes, so a count by bytes
                    // would refuse what a count by units accepts.
                    for (std::size_t i = 0; i < kMaxStringLength; ++i) c.comment += "\xD0\xB6";
                  },
                  std::nullopt},
        WriteCase{"longUserName",
                  [](Credential& c) { c.user_name = std::string(kMaxUserNameLength + 1, 'u'); },
                  Error::kBadUsername}),
    [](const testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

// Reads and removals reject an empty target before the backend just as writes do; the call count
// staying at zero shows the backend was never reached.
TEST(CredentialStore, RefusesAnEmptyTargetOnReadAndRemove) {
  MemoryCredentialStore store;
  const Outcome<Credential> read = store.read("");
  const Outcome<Done> removed = store.remove("");
  ASSERT_TRUE(std::holds_alternative<Error>(read));
  ASSERT_TRUE(std::holds_alternative<Error>(removed));
  EXPECT_EQ(std::get<Error>(read), Error::kInvalidParameter);
  EXPECT_EQ(std::get<Error>(removed), Error::kInvalidParameter);
  EXPECT_EQ(store.backend_calls(), 0u);
}

}  // namespace
}  // namespace kelo::credential
