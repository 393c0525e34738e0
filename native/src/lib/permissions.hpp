#pragma once

#include <string_view>

// The application-wide answer to the web view's permission requests.
namespace kelo {

enum class PermissionKind {
  kMicrophone,
  kCamera,
  kDisplayCapture,  // screen or window capture
  kGeolocation,
  kNotifications,
  kClipboardRead,
  kOther,
};

enum class PermissionDecision {
  kAllow,       // granted at once, the user is not asked
  kNoDecision,  // the web view's default handling applies
};

// Microphone and camera are granted without asking, to the application's own origin only;
// every other request, and any request of another origin, keeps the web view's default.
PermissionDecision permission_request_handler(PermissionKind kind, std::string_view origin);

}  // namespace kelo
