/*
 * Translates a GError from libsecret, the D-Bus layer or GIO into one of the credential layer's
 * Windows error codes. The domains are checked in turn (Secret Service, then D-Bus, then I/O), and
 * an error from any other domain falls through to the internal error.
 */
#include "secure_store/secret_service_errors.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace kelo::credential {

// `error` is dereferenced without a check, so callers pass it only when a call has set it;
// `no_such_object` is returned only for SECRET_ERROR_NO_SUCH_OBJECT, which is how remove turns a
// vanished item into ERROR_NOT_FOUND.
Error map_secret_service_error(const GError* error, Error no_such_object) {
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      // A locked collection gets the same code as a missing bus, because the caller cannot use the
      // store in either case.
      case SECRET_ERROR_IS_LOCKED:
        return Error::kNoSuchLogonSession;
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return no_such_object;
      default:
        return Error::kInternalError;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      // Each of these means the bus or the service could not be reached, answered or started by
      // bus activation (the SPAWN codes), so all of them count as an unreachable store.
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_NETWORK:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_LIMITS_EXCEEDED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return Error::kNoSuchLogonSession;
      default:
        return Error::kInternalError;
    }
  }
  if (error->domain == G_IO_ERROR) {
    // Errors of the connection itself: no bus address, no socket, a closed connection, the call
    // cancelled at its limit. A remote error libsecret does not know is the service failing.
    return error->code == G_IO_ERROR_DBUS_ERROR ? Error::kInternalError
                                                : Error::kNoSuchLogonSession;
  }
  // An error from an unknown domain is treated as a failure of the store itself.
  return Error::kInternalError;
}

}  // namespace kelo::credential
