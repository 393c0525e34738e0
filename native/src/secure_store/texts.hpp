#pragma once

#include <string>
#include <string_view>

#include "secure_store/credential_store.hpp"

namespace kelo::secure_store {

enum class Operation { kGet, kSet, kDelete };

}  // namespace kelo::secure_store

// The failure texts of the secure-store commands. The page shows them as they are and tests
// match them exactly.
namespace kelo::secure_store::text {

inline constexpr std::string_view kInvalidKey = "invalid key";

// A stored blob of odd length or with a lone surrogate. The wording is the one the page has
// always seen for any value that cannot be decoded.
inline constexpr std::string_view kNotDecodable = "Data is not UTF-8 encoded";

// A value whose UTF-16 form is longer than the credential blob may be.
std::string value_too_long();

// "Windows ERROR_NOT_FOUND" and the like for the codes the page knows by name, else "Windows
// error code " and the number.
std::string describe(credential::Error error);

// The answer text of a failed credential call. Not for ERROR_NOT_FOUND from a read or a delete,
// which are no failures.
std::string credential_failure(Operation operation, credential::Error error);

}  // namespace kelo::secure_store::text
