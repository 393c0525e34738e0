// The smallest WebKitGTK 4.1 window that shows the built page the way the host does: a GTK 3
// window with one web view, the page served from a custom secure scheme (bare://localhost/) out
// of a folder, and a second scheme (ipc://localhost/) whose every command answers `false` at
// once. It is the yardstick of the host's figures: whatever the host costs beyond it is ours.
//
//   kelo-bench-bare-window --dist FOLDER [--automation] [--answer-later]
//
// With --automation, WebKitWebDriver can drive it, as it drives the host.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/software_rendering.hpp"

namespace {

constexpr std::string_view kPagePrefix = "bare://localhost";
constexpr const char* kPageOrigin = "bare://localhost";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<gchar, GFree>;

struct Window {
  std::string dist;
  bool automation = false;
  bool answer_later = false;
  Owned<WebKitWebContext> context;
  WebKitWebView* view = nullptr;  // owned by the window
};

const char* content_type_of(std::string_view path) {
  struct Type {
    std::string_view suffix;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& entry : kTypes) {
    if (path.ends_with(entry.suffix)) return entry.type;
  }
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, guint status, const char* type, GBytes* body,
            bool cors) {
  Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  Owned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type != nullptr) {
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    soup_message_headers_append(headers, "Content-Type", type);
  }
  if (cors) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The page's files, read from the folder on every request (the page cache keeps them warm).
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& window = *static_cast<Window*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/index.html";
  const std::string file = window.dist + path;
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(file.c_str(), &contents, &length, nullptr) == FALSE) {
    GBytes* empty = g_bytes_new_static("", 0);
    finish(request, 404, "text/plain", empty, false);
    g_bytes_unref(empty);
    return;
  }
  GBytes* body = g_bytes_new_take(contents, length);
  finish(request, 200, content_type_of(path), body, false);
  g_bytes_unref(body);
}

void answer_command(WebKitURISchemeRequest* request) {
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  static constexpr char kFalse[] = "false";
  GBytes* answer = method == "OPTIONS" ? g_bytes_new_static("", 0)
                                       : g_bytes_new_static(kFalse, std::strlen(kFalse));
  finish(request, method == "OPTIONS" ? 204 : 200,
         method == "OPTIONS" ? nullptr : "application/json", answer, true);
  g_bytes_unref(answer);
}

gboolean answer_from_idle(gpointer request) {
  answer_command(static_cast<WebKitURISchemeRequest*>(request));
  g_object_unref(request);
  return G_SOURCE_REMOVE;
}

// Every command answers `false`, the floor of a command's round trip through a custom scheme.
// With --answer-later the answer waits for the next turn of the main loop, as an answer handed
// back from another thread does.
void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    Owned<GInputStream> owned(body);
    char chunk[4096];
    while (g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
  }
  if (static_cast<Window*>(data)->answer_later) {
    g_idle_add_full(G_PRIORITY_DEFAULT, answer_from_idle, g_object_ref(request), nullptr);
    return;
  }
  answer_command(request);
}

WebKitWebView* on_create_automated_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automated_view), data);
}

void create_context(Window& window) {
  // A profile folder of its own under the XDG folders, as the host keeps one.
  OwnedText data(g_build_filename(g_get_user_data_dir(), "kelo-bench-bare-window", nullptr));
  OwnedText cache(g_build_filename(g_get_user_cache_dir(), "kelo-bench-bare-window", nullptr));
  Owned<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.get(),
                   "base-cache-directory", cache.get(), nullptr)));
  window.context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(window.context.get());
  for (const char* scheme : {"bare", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(window.context.get(), "bare", on_page_request, &window,
                                         nullptr);
  webkit_web_context_register_uri_scheme(window.context.get(), "ipc", on_command_request, &window,
                                         nullptr);
  if (window.automation) {
    webkit_web_context_set_automation_allowed(window.context.get(), TRUE);
    g_signal_connect(window.context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     &window);
  }
}

void create_window(Window& window) {
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(top), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(top), 1240, 820);
  g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The same settings as the host's window, so the two web views do the same work.
  Owned<WebKitSettings> settings(webkit_settings_new_with_settings(
      "enable-developer-extras", window.automation ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-media-stream", TRUE,
      "enable-mediasource", TRUE, nullptr));
  Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  window.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", window.context.get(),
                   "user-content-manager", content.get(), "settings", settings.get(),
                   "is-controlled-by-automation", window.automation ? TRUE : FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(window.view));
  const std::string uri = std::string(kPagePrefix) + "/index.html";
  webkit_web_view_load_uri(window.view, uri.c_str());
  gtk_widget_show_all(top);
  gtk_window_present(GTK_WINDOW(top));
}

}  // namespace

int main(int argc, char** argv) {
  Window window;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--automation") {
      window.automation = true;
    } else if (argument == "--answer-later") {
      window.answer_later = true;
    } else if (argument == "--dist" && i + 1 < argc) {
      window.dist = argv[++i];
    }
  }
  if (window.dist.empty()) {
    std::fputs("usage: kelo-bench-bare-window --dist FOLDER [--automation] [--answer-later]\n",
               stderr);
    return 2;
  }
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fputs("kelo-bench-bare-window: cannot open the display\n", stderr);
    return 1;
  }
  // The host's choice of rendering path, made the same way before any web process starts.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_realize(probe);
  kelo::shell::choose_rendering_path(gtk_widget_get_window(probe));
  gtk_widget_destroy(probe);
  create_context(window);
  create_window(window);
  gtk_main();
  return 0;
}
