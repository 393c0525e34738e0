/*
 * Tests map_secret_service_error, which turns a GError from libsecret, D-Bus or GIO into a
 * credential Error. Each table case builds an error from a domain function and a code and compares
 * the mapped result; the second argument is the Error the caller wants for a missing object. The
 * cases show the split: a locked collection and errors where the service cannot be reached or the
 * call did not complete give kNoSuchLogonSession, while protocol, unknown-method, bad-argument and
 * foreign-domain errors give kInternalError.
 */
#include "secure_store/secret_service_errors.hpp"

#include <string>
#include <string_view>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace kelo::credential {
namespace {

struct MappingCase {
  std::string_view name;
  // Held as a function because the domain macros expand to calls, so the quark is fetched only
  // when the test runs.
  GQuark (*domain)();
  int code;
  Error expected;  // with Error::kNotFound as the caller's choice for "no such object"
};

class SecretServiceErrors : public testing::TestWithParam<MappingCase> {};

TEST_P(SecretServiceErrors, MapToTheCredentialErrors) {
  const MappingCase& c = GetParam();
  // The message text plays no part; only domain and code are mapped.
  GError* error = g_error_new_literal(c.domain(), c.code, "test");
  // Passing kNotFound as the caller's choice is why the noSuchObject case expects kNotFound.
  EXPECT_EQ(map_secret_service_error(error, Error::kNotFound), c.expected);
  g_error_free(error);
}

// Wrappers give each domain macro a plain function for the table to point to.
GQuark secret_domain() {
  return SECRET_ERROR;
}
GQuark dbus_domain() {
  return G_DBUS_ERROR;
}
GQuark io_domain() {
  return G_IO_ERROR;
}
GQuark file_domain() {
  return G_FILE_ERROR;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecretServiceErrors,
    testing::Values(
        MappingCase{"locked", secret_domain, SECRET_ERROR_IS_LOCKED, Error::kNoSuchLogonSession},
        MappingCase{"noSuchObject", secret_domain, SECRET_ERROR_NO_SUCH_OBJECT, Error::kNotFound},
        MappingCase{"protocol", secret_domain, SECRET_ERROR_PROTOCOL, Error::kInternalError},
        MappingCase{"alreadyExists", secret_domain, SECRET_ERROR_ALREADY_EXISTS,
                    Error::kInternalError},
        MappingCase{"serviceUnknown", dbus_domain, G_DBUS_ERROR_SERVICE_UNKNOWN,
                    Error::kNoSuchLogonSession},
        MappingCase{"noReply", dbus_domain, G_DBUS_ERROR_NO_REPLY, Error::kNoSuchLogonSession},
        MappingCase{"spawnFailed", dbus_domain, G_DBUS_ERROR_SPAWN_CHILD_EXITED,
                    Error::kNoSuchLogonSession},
        MappingCase{"accessDenied", dbus_domain, G_DBUS_ERROR_ACCESS_DENIED,
                    Error::kNoSuchLogonSession},
        MappingCase{"unknownMethod", dbus_domain, G_DBUS_ERROR_UNKNOWN_METHOD,
                    Error::kInternalError},
        MappingCase{"invalidArgs", dbus_domain, G_DBUS_ERROR_INVALID_ARGS, Error::kInternalError},
        MappingCase{"cancelled", io_domain, G_IO_ERROR_CANCELLED, Error::kNoSuchLogonSession},
        MappingCase{"noSocket", io_domain, G_IO_ERROR_NOT_FOUND, Error::kNoSuchLogonSession},
        MappingCase{"unknownRemoteError", io_domain, G_IO_ERROR_DBUS_ERROR, Error::kInternalError},
        MappingCase{"otherDomain", file_domain, G_FILE_ERROR_FAILED, Error::kInternalError}),
    [](const testing::TestParamInfo<MappingCase>& param) { return std::string(param.param.name); });

// A different choice comes straight back, showing the no-such-object result follows the argument
// rather than a fixed value.
TEST(SecretServiceErrors, NoSuchObjectIsWhatTheCallerChooses) {
  GError* error = g_error_new_literal(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "test");
  EXPECT_EQ(map_secret_service_error(error, Error::kNoSuchLogonSession),
            Error::kNoSuchLogonSession);
  g_error_free(error);
}

}  // namespace
}  // namespace kelo::credential
