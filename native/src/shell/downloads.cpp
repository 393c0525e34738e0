#include "shell/downloads.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <glib/gstdio.h>

#include "ipc/download_name.hpp"
#include "ipc/download_outcome.hpp"
#include "ipc/navigation.hpp"

namespace kelo::shell {
namespace {

// Kept on each download: where it is written, and whether it has failed ("finished" follows
// "failed" too).
constexpr const char* kPathKey = "kelo-download-path";
constexpr const char* kFailedKey = "kelo-download-failed";

std::string download_folder() {
  const gchar* chosen = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (chosen != nullptr && g_mkdir_with_parents(chosen, 0755) == 0) return chosen;
  return g_get_home_dir();
}

// A symbolic link counts as taken too, even when it leads nowhere.
bool taken(const std::string& path) {
  GStatBuf status;
  return g_lstat(path.c_str(), &status) == 0;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  const std::string name = ipc::download_file_name(suggested != nullptr ? suggested : "");
  const std::optional<std::string> path = ipc::unique_download_path(download_folder(), name, taken);
  if (!path) {
    std::fprintf(stderr, "kelo: no free name for a download of %s\n", name.c_str());
    (*static_cast<DownloadReport*>(data))(ipc::download_failed("no free name for " + name));
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(path->c_str()), g_free);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  const char* text = error != nullptr ? error->message : "unknown error";
  std::fprintf(stderr, "kelo: a download failed: %s\n", text);
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  // A cancel is one of our own refusals, which say what they have to say themselves.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;
  }
  (*static_cast<DownloadReport*>(data))(ipc::download_failed(text));
}

void on_finished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr) return;
  const auto* path = static_cast<const gchar*>(g_object_get_data(G_OBJECT(download), kPathKey));
  if (path != nullptr) (*static_cast<DownloadReport*>(data))(ipc::download_saved(path));
}

void forget_report(gpointer data, GClosure*) {
  delete static_cast<DownloadReport*>(data);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || !ipc::is_app_object_url(uri)) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
}

}  // namespace

void save_page_downloads(WebKitWebContext* context, DownloadReport report) {
  // The report lives as long as the context, which outlives its downloads.
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                        new DownloadReport(std::move(report)), forget_report, GConnectFlags{});
}

}  // namespace kelo::shell
