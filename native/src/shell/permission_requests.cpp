#include "shell/permission_requests.hpp"

#include <string>

#include "ipc/answer.hpp"
#include "ipc/navigation.hpp"

namespace kelo::shell {
namespace {

PermissionKind kind_of(WebKitPermissionRequest* request, bool& both_devices) {
  both_devices = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return PermissionKind::kDisplayCapture;
    }
    const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    both_devices = audio && video;
    if (video) return PermissionKind::kCamera;
    if (audio) return PermissionKind::kMicrophone;
    return PermissionKind::kOther;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kGeolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::kClipboardRead;
  return PermissionKind::kOther;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const PermissionHandler& handler = *static_cast<const PermissionHandler*>(data);
  if (!handler) return FALSE;
  const gchar* page = webkit_web_view_get_uri(view);
  const std::string origin = page != nullptr ? ipc::origin_of(page) : std::string();
  bool both = false;
  const PermissionKind kind = kind_of(request, both);
  // WebKitGTK denies a clipboard read nobody answers where other web views ask the person; the
  // application's own page reads it only after a click of the person's (its paste buttons).
  if (kind == PermissionKind::kClipboardRead && origin == ipc::kApplicationOrigin) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  PermissionDecision decision = handler(kind, origin);
  // One request for camera and microphone together: both must be granted.
  if (both && decision == PermissionDecision::kAllow) {
    decision = handler(PermissionKind::kMicrophone, origin);
  }
  if (decision != PermissionDecision::kAllow) return FALSE;  // the default handling
  webkit_permission_request_allow(request);
  return TRUE;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view, const PermissionHandler* handler) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request),
                   const_cast<PermissionHandler*>(handler));
}

}  // namespace kelo::shell
