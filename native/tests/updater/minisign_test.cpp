#include "updater/minisign.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_signer.hpp"

namespace kelo::updater {
namespace {

using test_support::bytes_of;
using test_support::SignatureParts;
using test_support::TestKey;

const Bytes kInstaller = bytes_of("MZ... an installer's bytes ...\x01\x02\x03");

// Every line gets a trailing newline, so a file that lacked a final newline gains one. An index
// past the end changes nothing.
std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
  std::istringstream in(file);
  std::string out;
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    out += (i == index ? line : current) + "\n";
  }
  return out;
}

// Returns an empty text when the file has fewer than index + 1 lines.
std::string line_of(const std::string& file, std::size_t index) {
  std::istringstream in(file);
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    if (i == index) return current;
  }
  return {};
}

struct SignatureCase {
  std::string name;
  // Builds the signature file for kInstaller with the trusted key (or another).
  std::function<std::string(const TestKey& trusted)> signature;
  // Defaults to the signed bytes. A case gives other bytes to test a mismatch.
  Bytes message = kInstaller;
  std::string failure = {};  // empty: the signature holds
};

// Each case holds a name, a builder for the signature file, the message, and the expected failure
// words, which are empty when the signature must hold. In signature_line_short, 8 Base64
// characters decode to 6 bytes instead of the 74 required.
std::vector<SignatureCase> signature_cases() {
  return {
      {"prehashed_signature", [](const TestKey& key) { return key.sign(kInstaller); }},
      {"pure_signature",
       [](const TestKey& key) {
         return key.sign(kInstaller, SignatureParts{"Ed", "c"});
       }},
      {"windows_line_ends",
       [](const TestKey& key) {
         std::string file = key.sign(kInstaller);
         std::string crlf;
         // Each newline becomes CRLF, and the file must still verify.
         for (const char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }},
      {"another_file", [](const TestKey& key) { return key.sign(bytes_of("another")); }, kInstaller,
       "does not match the file"},
      {"one_byte_changed", [](const TestKey& key) { return key.sign(kInstaller); },
       [] {
         Bytes changed = kInstaller;
         // Flipping the lowest bit of one byte is enough to break the signature.
         changed[3] ^= 1;
         return changed;
       }(),
       "does not match the file"},
      {"another_key",
       [](const TestKey&) {
         // A fresh TestKey differs from the trusted one, and its signature is refused as not made
         // with the trusted key.
         const TestKey other;
         return other.sign(kInstaller);
       },
       kInstaller, "not with the trusted key"},
      {"another_key_claiming_the_trusted_id",
       [](const TestKey& key) {
         TestKey other;
         // With the key id copied, the id matches, so the signature check itself must be what
         // fails.
         other.set_key_id(key.key_id());
         return other.sign(kInstaller);
       },
       kInstaller, "does not match the file"},
      {"trusted_comment_changed",
       [](const TestKey& key) {
         return replace_line(key.sign(kInstaller), 2, "trusted comment: timestamp:0\tfile:evil");
       },
       kInstaller, "trusted comment's signature"},
      {"pure_signature_relabelled_prehashed",
       [](const TestKey& key) {
         std::string file = key.sign(kInstaller, SignatureParts{"Ed", "c"});
         Bytes line = base64::decode(line_of(file, 1)).value();
         // Bytes 0 and 1 of the decoded line name the algorithm, as unknown_algorithm shows.
         // Changing Ed to ED makes the pure signature be checked as prehashed, and it fails.
         line[1] = 'D';
         return replace_line(file, 1, test_support::b64(line));
       },
       kInstaller, "does not match the file"},
      {"unknown_algorithm",
       [](const TestKey& key) {
         std::string file = key.sign(kInstaller);
         Bytes line = base64::decode(line_of(file, 1)).value();
         line[1] = 'x';
         return replace_line(file, 1, test_support::b64(line));
       },
       kInstaller, "not Ed or ED"},
      {"signature_line_not_base64",
       [](const TestKey& key) { return replace_line(key.sign(kInstaller), 1, "RUR!!"); },
       kInstaller, "the signature line is not Base64"},
      {"signature_line_short",
       [](const TestKey& key) { return replace_line(key.sign(kInstaller), 1, "RUQAAAAA"); },
       kInstaller, "the signature line has 6 bytes, not 74"},
      {"global_signature_missing",
       [](const TestKey& key) {
         const std::string file = key.sign(kInstaller);
         // Drops the last line. The search starts before the final newline, so for a, newline, b,
         // newline, rfind returns 1 and only a and its newline remain.
         return file.substr(0, file.rfind('\n', file.size() - 2) + 1);
       },
       kInstaller, "a signature is an untrusted comment"},
      {"no_untrusted_comment",
       [](const TestKey& key) { return replace_line(key.sign(kInstaller), 0, "comment: x"); },
       kInstaller, "a signature is an untrusted comment"},
      {"global_signature_of_other_bytes",
       [](const TestKey& key) {
         // 64 bytes of value 7 fill the global-signature line but do not sign the trusted comment.
         return replace_line(key.sign(kInstaller), 3, test_support::b64(Bytes(64, 7)));
       },
       kInstaller, "trusted comment's signature"},
  };
}

class MinisignSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(MinisignSignature, HoldsOrNamesTheFault) {
  const TestKey trusted;
  // The trusted key is read from setting text like a configured key, so a parsing fault stops the
  // case before verification.
  const Result<MinisignPublicKey> key = parse_public_key_setting(trusted.setting());
  ASSERT_TRUE(key.ok()) << key.failure();
  const std::optional<Failure> failure =
      verify_minisign(key.value(), GetParam().signature(trusted), GetParam().message);
  if (GetParam().failure.empty()) {
    // failure->text is evaluated only when the expectation fails, that is, when failure holds a
    // value.
    EXPECT_FALSE(failure.has_value()) << failure->text;
  } else {
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->text.find(GetParam().failure), std::string::npos) << failure->text;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MinisignSignature, ::testing::ValuesIn(signature_cases()),
                         [](const auto& test) { return test.param.name; });

struct KeyCase {
  std::string name;
  std::string setting;
  std::string failure;
};

class MinisignPublicKeySetting : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MinisignPublicKeySetting, IsRefusedWithItsReason) {
  const Result<MinisignPublicKey> key = parse_public_key_setting(GetParam().setting);
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.failure().find(GetParam().failure), std::string::npos) << key.failure();
}

// Each setting is Base64 of a whole key file. The cases cover bad Base64, a file without its
// comment line, an 8-character key line (6 bytes, not 42), and 42 bytes that are still not an
// Ed25519 minisign key.
INSTANTIATE_TEST_SUITE_P(
    Table, MinisignPublicKeySetting,
    ::testing::Values(
        KeyCase{"not_base64", "not base64!", "not Base64"},
        KeyCase{"key_line_only", test_support::b64("RWRJrND46GP0uQ==\n"),
                "untrusted comment line and a key line"},
        KeyCase{"short_key",
                test_support::b64("untrusted comment: minisign public key 1\nRWRmWT0+\n"),
                "has 6 bytes, not 42"},
        KeyCase{"not_ed25519",
                test_support::b64("untrusted comment: x\n" +
                                  test_support::b64(bytes_of(std::string(42, 'X'))) + "\n"),
                "not an Ed25519 minisign key"}),
    [](const auto& test) { return test.param.name; });

TEST(MinisignKeyId, ReadsAsTheToolPrintsIt) {
  // The tool's own file: "untrusted comment: minisign public key B9F463E8F8D0AC49".
  const Result<MinisignPublicKey> key = parse_public_key_file(
      "untrusted comment: minisign public key B9F463E8F8D0AC49\n"
      "RWRJrND46GP0uQV5FpTm3kZriuqGzdb2jvNT4g2+nLj+1lL3sMmAWYMM\n");
  ASSERT_TRUE(key.ok()) << key.failure();
  EXPECT_EQ(key_id_text(key.value().key_id), "B9F463E8F8D0AC49");
}

const std::string kTool = KELO_MINISIGN;

// A key pair and signatures made by the minisign tool itself, now, in both of its algorithms.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and this object's address keep the folder names of separate runs and
    // fixtures apart.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("kelo-minisign-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "setup.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(kInstaller.data()),
               static_cast<std::streamsize>(kInstaller.size()));
    // -G makes the key pair, and -W leaves the secret key without a password, so no prompt is
    // needed.
    ASSERT_EQ(run(kTool + " -G -W -p key.pub -s key.sec"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  int run(const std::string& command) const {
    // Runs in the test folder with input from /dev/null, so a prompting command cannot wait on a
    // terminal. A result of 0 means success.
    return std::system(
        ("cd '" + folder_.string() + "' && " + command + " </dev/null >/dev/null").c_str());
  }
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
};

TEST_F(MinisignTool, ItsSignaturesHoldAndAChangedFileFails) {
  ASSERT_EQ(run(kTool + " -S -s key.sec -m setup.exe -x prehashed.minisig -t 'kelo 0.3.1'"), 0);
  // -l writes the legacy kind, so both algorithms the tool offers are covered; the first signature
  // also carries a trusted comment.
  ASSERT_EQ(run(kTool + " -S -l -s key.sec -m setup.exe -x legacy.minisig"), 0);
  const Result<MinisignPublicKey> key =
      parse_public_key_setting(test_support::b64(read("key.pub")));
  ASSERT_TRUE(key.ok()) << key.failure();
  Bytes changed = kInstaller;
  // One appended zero byte must make both signatures fail.
  changed.push_back(0);
  for (const char* signature : {"prehashed.minisig", "legacy.minisig"}) {
    const std::optional<Failure> good = verify_minisign(key.value(), read(signature), kInstaller);
    EXPECT_FALSE(good.has_value()) << signature << ": " << good->text;
    EXPECT_TRUE(verify_minisign(key.value(), read(signature), changed).has_value()) << signature;
  }
}

}  // namespace
}  // namespace kelo::updater
