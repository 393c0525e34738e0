#include "lib/permissions.hpp"

#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(PermissionRequestHandler, GrantsMicrophoneAndCameraToTheApplicationOnly) {
  struct Case {
    PermissionKind kind;
    std::string_view origin;
    PermissionDecision expected;
  };
  const Case cases[] = {
      {PermissionKind::kMicrophone, "kelo://localhost", PermissionDecision::kAllow},
      {PermissionKind::kCamera, "kelo://localhost", PermissionDecision::kAllow},
      {PermissionKind::kDisplayCapture, "kelo://localhost", PermissionDecision::kNoDecision},
      {PermissionKind::kGeolocation, "kelo://localhost", PermissionDecision::kNoDecision},
      {PermissionKind::kNotifications, "kelo://localhost", PermissionDecision::kNoDecision},
      {PermissionKind::kClipboardRead, "kelo://localhost", PermissionDecision::kNoDecision},
      {PermissionKind::kOther, "kelo://localhost", PermissionDecision::kNoDecision},
      {PermissionKind::kMicrophone, "https://meet.example.test", PermissionDecision::kNoDecision},
      {PermissionKind::kCamera, "kelo://localhost.evil.test", PermissionDecision::kNoDecision},
      {PermissionKind::kCamera, "", PermissionDecision::kNoDecision},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_request_handler(c.kind, c.origin), c.expected)
        << static_cast<int>(c.kind) << " " << c.origin;
  }
}

}  // namespace
}  // namespace kelo
