#include "lib/permissions.hpp"

#include "ipc/answer.hpp"

namespace kelo {

PermissionDecision permission_request_handler(PermissionKind kind, std::string_view origin) {
  if (origin != ipc::kApplicationOrigin) return PermissionDecision::kNoDecision;
  switch (kind) {
    case PermissionKind::kMicrophone:
    case PermissionKind::kCamera:
      return PermissionDecision::kAllow;
    case PermissionKind::kDisplayCapture:
    case PermissionKind::kGeolocation:
    case PermissionKind::kNotifications:
    case PermissionKind::kClipboardRead:
    case PermissionKind::kOther:
      break;
  }
  return PermissionDecision::kNoDecision;
}

}  // namespace kelo
