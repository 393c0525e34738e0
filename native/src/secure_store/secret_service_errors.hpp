#pragma once

#include <glib.h>

#include "secure_store/credential_store.hpp"

namespace kelo::credential {

// The Windows error code that stands for a failure of the Secret Service, libsecret or the bus
// (the table is in native/docs/secure-store.md):
// - the store cannot be reached or used (no bus, no service, no reply, a call cut off at its
//   limit, a collection that is locked): ERROR_NO_SUCH_LOGON_SESSION;
// - the object asked for does not exist: `no_such_object`, which the caller chooses (nothing to
//   read or delete, or a missing collection to write to);
// - anything else: ERROR_INTERNAL_ERROR.
Error map_secret_service_error(const GError* error, Error no_such_object);

}  // namespace kelo::credential
