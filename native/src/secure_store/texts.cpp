#include "secure_store/texts.hpp"

#include <cstdint>

namespace kelo::secure_store::text {

std::string value_too_long() {
  return "Attribute 'password encoded as UTF-16' is longer than platform limit of " +
         std::to_string(credential::kMaxBlobBytes) + " chars";
}

std::string describe(credential::Error error) {
  using credential::Error;
  switch (error) {
    case Error::kInvalidParameter:
      return "Windows ERROR_INVALID_PARAMETER";
    case Error::kInvalidFlags:
      return "Windows ERROR_INVALID_FLAGS";
    case Error::kNotFound:
      return "Windows ERROR_NOT_FOUND";
    case Error::kNoSuchLogonSession:
      return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case Error::kBadUsername:
      return "Windows ERROR_BAD_USERNAME";
    case Error::kInternalError:
      break;
  }
  return "Windows error code " + std::to_string(static_cast<std::uint32_t>(error));
}

std::string credential_failure(Operation operation, credential::Error error) {
  using credential::Error;
  // Only a write can meet "not found" as a failure; the caller treats it as success elsewhere.
  if (error == Error::kNotFound && operation == Operation::kSet) {
    return "No matching entry found in secure storage";
  }
  if (error == Error::kNoSuchLogonSession) {
    return "Couldn't access platform secure storage: " + describe(error);
  }
  return "Platform secure storage failure: " + describe(error);
}

}  // namespace kelo::secure_store::text
