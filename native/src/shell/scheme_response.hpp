#pragma once

#include <webkit2/webkit2.h>

#include "ipc/answer.hpp"
#include "shell/gobject_ptr.hpp"

namespace kelo {

// The web view's form of a command-scheme answer, ready for
// webkit_uri_scheme_request_finish_with_response(). The body moves into the response unchanged.
GObjectPtr<WebKitURISchemeResponse> make_scheme_response(ipc::Answer answer);

}  // namespace kelo
