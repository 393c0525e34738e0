/*
 * Builds and runs the application's single GTK window with its WebKit view, and serves the page's
 * two schemes: kelo for page files and ipc for commands. ShellImpl is the Shell the program runs
 * and the App plugins reach. A command request is read into an IncomingCall, ordered by its number
 * through the current PageLoad's call order, then started under guards and sent to a plugin for
 * "plugin:" names or to the program's handler; answers are finished on the UI thread. Each
 * committed application document replaces the PageLoad, and navigation policy keeps the view on
 * the application. ShellBuilder collects plugins and handlers and creates the shell.
 */
#include "shell/shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <libsoup/soup.h>
#include <unistd.h>

#include "command/failure_texts.hpp"
#include "command/guard.hpp"
#include "ipc/answer.hpp"
#include "ipc/asset_answer.hpp"
#include "ipc/command_intake.hpp"
#include "ipc/download_outcome.hpp"
#include "ipc/navigation.hpp"
#include "shell/bridge_script.hpp"
#include "shell/downloads.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_load.hpp"
#include "shell/permission_requests.hpp"
#include "shell/remembered_theme.hpp"
#include "shell/scheme_response.hpp"
#include "shell/software_rendering.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_background.hpp"

namespace kelo::shell {
namespace {

constexpr std::string_view kPagePrefix = "kelo://localhost/";

std::string plugin_refused(std::string_view command) {
  return std::string(command) + " not allowed";
}

// Missing headers or a missing header give an empty string, never null.
std::string header_value(SoupMessageHeaders* headers, const char* name) {
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value != nullptr ? value : "";
}

// Reads the whole body in 64 KiB chunks; end of stream or an error, a read of zero or less, stops
// it and keeps what came so far.
Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  // Owned here, so the stream is released on return.
  const GObjectPtr<GInputStream> owned(stream);
  std::uint8_t chunk[64 * 1024];
  while (true) {
    const gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (read <= 0) break;
    body.insert(body.end(), chunk, chunk + read);
  }
  return body;
}

// Copies every header into a RequestHeaders through soup_message_headers_foreach; no headers give
// an empty set.
RequestHeaders all_headers(SoupMessageHeaders* headers) {
  RequestHeaders collected;
  if (headers == nullptr) return collected;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<RequestHeaders*>(data)->add(name, value);
      },
      &collected);
  return collected;
}

void finish(WebKitURISchemeRequest* request, ipc::Answer answer) {
  const GObjectPtr<WebKitURISchemeResponse> response = make_scheme_response(std::move(answer));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The data folders of the web view, keyed by the application identifier.
std::string data_folder(const gchar* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string folder = path;
  g_free(path);
  return folder;
}

// The default open_externally: a launch failure is only written to stderr, nothing is thrown or
// returned.
void open_with_system(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "kelo: no handler opened a link: %s\n",
                 error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

// Holds the configuration, plugins and handlers with the window, view and current PageLoad; as
// Shell it runs the main loop, and as App it is what plugins reach through PluginCall.
class ShellImpl final : public Shell, public App {
 public:
  ShellImpl(ShellConfig config, ShellOptions options, std::vector<std::unique_ptr<Plugin>> plugins,
            CommandHandler handler, PermissionHandler permission_handler)
      : config_(std::move(config)),
        options_(std::move(options)),
        plugins_(std::move(plugins)),
        handler_(std::move(handler)),
        permission_handler_(std::move(permission_handler)) {
    // Without a hook in the options, links go to the desktop's default handler.
    if (!options_.open_externally) options_.open_externally = open_with_system;
  }

  ~ShellImpl() override {
    // Ends the current load so its channels close.
    if (load_) load_->end();
  }

  // GTK must open the display first; plugins initialise next, and any failure stops creation with
  // the plugin's name. The rendering probe then runs before the web context, and the context
  // exists before the window's view is made on it.
  Result<bool> create() {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      return Failure{"cannot open the display (is DISPLAY set?)"};
    }
    for (const std::unique_ptr<Plugin>& plugin : plugins_) {
      if (std::optional<Failure> failure = plugin->init(*this)) {
        return Failure{"failed to initialise plugin " + std::string(plugin->name()) + ": " +
                       failure->text};
      }
    }
    probe_rendering_path();
    create_web_context();
    create_window();
    return true;
  }

  // ---- App
  const ShellConfig& config() const override { return config_; }
  const ShellOptions& options() const override { return options_; }
  GtkWindow* window(std::string_view label) override {
    // Only the configured label finds the window; any other gives null, which the window plugin
    // reports as not found.
    return label == config_.window.label ? window_ : nullptr;
  }
  WebKitWebView* web_view() override { return view_; }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // Before the first load there is nowhere to send, so the event is dropped.
    if (load_) load_->emit(event, payload);
  }
  void open_externally(const std::string& url) override { options_.open_externally(url); }

  bool start_dragging() override {
    // The recorded press's button, root coordinates and time let the window manager start the move
    // from that press.
    if (!press_.valid) return false;
    gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button),
                               static_cast<gint>(press_.x_root), static_cast<gint>(press_.y_root),
                               press_.time);
    // Cleared so one press starts one drag at most.
    press_.valid = false;
    return true;
  }

  // ---- Shell
  App& app() override { return *this; }

  // Shows the window and blocks in the GTK main loop until the window is destroyed; it never
  // returns.
  [[noreturn]] void run() override {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    gtk_main();
    // The window has closed: the application exits without unwinding its threads.
    std::fflush(nullptr);
    // _exit skips destructors and atexit handlers, so stdio is flushed by hand just before.
    _exit(0);
  }

 private:
  // The last left-button press on the view, kept for start_dragging; valid turns false on that
  // button's release or once a drag starts.
  struct Press {
    bool valid = false;
    guint button = 0;
    gdouble x_root = 0;
    gdouble y_root = 0;
    guint32 time = 0;
  };

  // Before any web process starts: they read the choice from the environment.
  static void probe_rendering_path() {
    // A popup window realized only to give choose_rendering_path a GDK window, then destroyed.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(probe);
    choose_rendering_path(gtk_widget_get_window(probe));
    gtk_widget_destroy(probe);
  }

  void create_web_context() {
    const std::string& identifier = config_.identity.identifier;
    // Website data and cache live under the user's data and cache folders, one subfolder per
    // application identifier.
    const std::string data = data_folder(g_get_user_data_dir(), identifier);
    const std::string cache = data_folder(g_get_user_cache_dir(), identifier);
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr)));
    context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (const char* scheme : {"kelo", "ipc"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context_.get(), "kelo", on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_.get(), "ipc", on_command_request, this,
                                           nullptr);
    // Each download's outcome reaches the page as an event on the current load.
    save_page_downloads(context_.get(), [this](const nlohmann::json& outcome) {
      emit(ipc::kDownloadOutcomeEvent, outcome);
    });

    // Automation is on only when the options ask for it.
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                       this);
    }
  }

  void create_window() {
    const WindowSettings& settings = config_.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    gtk_window_set_resizable(window_, settings.resizable ? TRUE : FALSE);
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    // Only the minimum size is hinted; the default size comes from the settings.
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    set_icon();
    // Destroying the window quits the main loop, and run then ends the process.
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(os_facts());
    const gchar* allowed[] = {"kelo://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // Developer tools follow automation; scripts may not open windows by themselves; media capture
    // and MediaSource are on.
    WebKitSettings* web_settings = webkit_settings_new_with_settings(
        "enable-developer-extras", options_.automation ? TRUE : FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-media-stream", TRUE,
        "enable-mediasource", TRUE, nullptr);
    if (options_.mock_capture_devices) {
      g_object_set(web_settings, "enable-mock-capture-devices", TRUE, nullptr);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", content, "settings", web_settings,
                                         "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    // The view holds its own references from its properties, so these are dropped.
    g_object_unref(content);
    g_object_unref(web_settings);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    answer_permission_requests(view_, &permission_handler_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    // The page's window.close() and an automation session that ends both ask the view to close:
    // the window goes with it, and so does the application.
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    // No shell pointer: this handler only logs.
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    // The theme's background from the first frame: the page takes seconds to paint its own.
    const bool dark = starts_dark(read_theme_choice(theme_choice_file(config_.identity.identifier)),
                                  desktop_prefers_dark());
    // Painted before the view joins the window, so its first frame has the shade: a remembered
    // "light" on a dark desktop starts light.
    paint_page_background(window_, view_, dark);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // The load exists before the first URI loads; each committed application document then
    // replaces it.
    load_ = new_load();
    const std::string uri = std::string(kPagePrefix) + settings.page;
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  void set_icon() {
    const Icon& icon = config_.icon;
    // The icon must be width*height*4 RGBA bytes, so 32x32 needs 4096; anything else leaves the
    // window without an icon.
    if (icon.rgba.empty() || icon.rgba.size() != static_cast<std::size_t>(icon.width) *
                                                     static_cast<std::size_t>(icon.height) * 4) {
      return;
    }
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // RGB with alpha, 8 bits per sample, rows of width*4 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }

  // The new PageLoad delivers to the page by running a script in the view with the channel,
  // sequence number and JSON; the script's result is not awaited.
  std::shared_ptr<PageLoad> new_load() {
    WebKitWebView* view = view_;
    return std::make_shared<PageLoad>(
        [view](std::uint32_t channel, std::uint64_t seq, std::string json) {
          const std::string script = delivery_script(channel, seq, json);
          webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        });
  }

  // ---- the page's own scheme
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto& shell = *static_cast<ShellImpl*>(self);
    // stop_exceptions reports false when the body threw; the request is then finished with an
    // internal error instead.
    const bool answered = stop_exceptions("the page's scheme", [&] {
      // The request URI is turned into a page path, with the configured page given as "/<page>".
      const std::string path = ipc::page_path_of(webkit_uri_scheme_request_get_uri(request),
                                                 "/" + shell.config_.window.page);
      finish(request, ipc::answer_page_file(path, shell.config_.find_page_file,
                                            shell.config_.content_security_policy));
    });
    if (answered) return;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // ---- the command scheme
  static void on_command_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<ShellImpl*>(self)->take_command(request);
  }

  // A call counts as the application's only when it comes from this view, carries the application
  // origin and the view now shows an application page; all three must hold.
  bool from_application(WebKitURISchemeRequest* request, std::string_view origin) const {
    if (webkit_uri_scheme_request_get_web_view(request) != view_) return false;
    if (origin != ipc::kApplicationOrigin) return false;
    const gchar* page = webkit_web_view_get_uri(view_);
    return page != nullptr && ipc::is_app_origin(page);
  }

  // Nothing thrown may leave the web view's callback: ipc::take_call answers the request
  // whatever happens, and each started call runs under start_command's guard.
  void take_command(WebKitURISchemeRequest* request) {
    // Kept for the read_headers closure, so headers are collected only when take_call asks for
    // them.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // The answer may come from any thread; the request is finished on the UI thread.
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    ipc::IncomingCall call;
    const bool read = stop_exceptions("the command scheme", [&] {
      call.uri = webkit_uri_scheme_request_get_uri(request);
      call.method = webkit_uri_scheme_request_get_http_method(request);
      call.origin = header_value(headers, "Origin");
      call.from_application = from_application(request, call.origin);
      call.content_type = header_value(headers, "Content-Type");
      call.call_number = header_value(headers, "x-kelo-call");
      call.read_headers = [headers] { return all_headers(headers); };
      call.read_body = [request] { return read_body(request); };
    });
    // Reading failed, so the call is answered with an internal error straight away.
    if (!read) {
      finish(request,
             ipc::answer_reply(
                 CommandReply::failure(failure_text::internal_error("a command call")), ""));
      return;
    }
    // Held by the closures, so a commit that replaces load_ meanwhile still leaves them a live
    // load.
    std::shared_ptr<PageLoad> load = load_;
    std::optional<ipc::ArrivedCall> arrived = ipc::take_call(
        std::move(call),
        [held](ipc::Answer answer) {
          // The answer can come from any thread; post_to_ui moves the finish onto the UI thread.
          post_to_ui([held, answer = std::move(answer)]() mutable {
            finish(held->get(), std::move(answer));
          });
        },
        load->opener());
    // No arrived call means take_call has already answered the request.
    if (!arrived) return;
    // Shared, because the call order may start it later from the gap check rather than now.
    auto started = std::make_shared<CommandRequest>(std::move(arrived->request));
    load->call_order().arrive(
        arrived->number, [this, started, load]() { start_command(*started, load); },
        ipc::CallOrder::Clock::now());
    schedule_gap_check(load);
  }

  // Runs from the command scheme's callback and from the call order's gap check: a command
  // that throws is answered "internal error in <command>" here.
  void start_command(CommandRequest& request, const std::shared_ptr<PageLoad>& load) {
    // answer_on_exception turns anything thrown into an error answer through the request's
    // responder.
    answer_on_exception(request.name, request.responder, [&] { start_unguarded(request, load); });
  }

  void start_unguarded(CommandRequest& request, const std::shared_ptr<PageLoad>& load) {
    // "plugin:" names go to the plugins; any other goes to the program's handler, and a handler
    // that is absent or returns false gives command not found.
    if (request.name.starts_with("plugin:")) {
      // An empty result means the plugin kept the responder and answers later.
      if (std::optional<CommandReply> reply = run_plugin(request, load)) {
        request.responder.respond(std::move(*reply));
      }
      return;
    }
    if (handler_ && handler_(request)) return;
    request.responder.respond(CommandReply::failure(failure_text::command_not_found(request.name)));
  }

  // A plugin command runs only when the window's capabilities grant it. nullopt: the plugin took
  // the call's responder and answers later.
  std::optional<CommandReply> run_plugin(CommandRequest& request,
                                         const std::shared_ptr<PageLoad>& load) {
    const std::string& name = request.name;
    // The capability check sees the full name, e.g. "plugin:os|arch".
    if (!config_.command_allowed(config_.window.label, name)) {
      return CommandReply::failure(plugin_refused(name));
    }
    // Skips the seven characters of "plugin:": "plugin:os|arch" leaves "os|arch", split at the bar
    // into plugin os and command arch.
    const std::string_view rest = std::string_view(name).substr(7);
    const auto bar = rest.find('|');
    // A name without a bar, or with no plugin of that name, falls through to not supported.
    if (bar != std::string_view::npos) {
      const std::string_view plugin_name = rest.substr(0, bar);
      const std::string_view command = rest.substr(bar + 1);
      for (const std::unique_ptr<Plugin>& plugin : plugins_) {
        if (plugin->name() != plugin_name) continue;
        PluginCall call{*this, load, config_.window.label};
        const Arguments arguments(name, request.payload);
        // handle_later is tried first and handle only when it declines; the first plugin with the
        // name ends the search even if it serves neither.
        if (plugin->handle_later(command, arguments, call, request.responder)) return std::nullopt;
        if (std::optional<CommandReply> reply = plugin->handle(command, arguments, call)) {
          return std::move(*reply);
        }
        break;
      }
    }
    // Granted, but nothing here serves it (trays, menus, ...).
    return CommandReply::failure(failure_text::not_supported(name));
  }

  void schedule_gap_check(const std::shared_ptr<PageLoad>& load) {
    // At most one timer is out at a time, and none while no deadline is pending.
    const auto deadline = load->call_order().next_deadline();
    if (!deadline || gap_check_pending_) return;
    gap_check_pending_ = true;
    // Rounded up to whole milliseconds and at least 1: 2.3 ms waits 3, and a deadline already past
    // waits 1.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - ipc::CallOrder::Clock::now());
    // At a lower priority than the web view's own events: a call that is already on its way is
    // taken in before its gap is given up, also on a busy machine.
    g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(std::max<std::int64_t>(wait.count(), 1)),
                       on_gap_check, this, nullptr);
  }

  static gboolean on_gap_check(gpointer self) {
    auto& shell = *static_cast<ShellImpl*>(self);
    // Cleared first, so the rescheduling below can set a new timer.
    shell.gap_check_pending_ = false;
    std::shared_ptr<PageLoad> load = shell.load_;
    // Expiring may start calls that waited on a gap; the next deadline, if any, is then scheduled.
    load->call_order().expire(ipc::CallOrder::Clock::now());
    shell.schedule_gap_check(load);
    // One-shot: each timer is removed after it fires.
    return G_SOURCE_REMOVE;
  }

  // ---- the web view's signals
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Only a commit changes the document, so other load events are ignored.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& shell = *static_cast<ShellImpl*>(self);
    const gchar* committed = webkit_web_view_get_uri(view);
    // A document outside the application's origin never stays: the view goes back or reloads the
    // page.
    if (committed == nullptr || !ipc::is_app_origin(committed)) {
      shell.return_to_the_application();
      return;
    }
    // A new document: the old load's channels close and its calls count no more.
    shell.load_->end();
    shell.load_ = shell.new_load();
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    // Response decisions keep WebKit's default handling; only navigations and new-window requests
    // are judged here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto& shell = *static_cast<ShellImpl*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const ipc::Navigation verdict = ipc::decide_navigation(uri);
    // A new-window request is never shown in place; at most it opens externally.
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (verdict == ipc::Navigation::kDownload) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // In-place navigations pass when the verdict allows them, or when the URI is one a subframe
    // may load.
    if (!new_window && (verdict == ipc::Navigation::kAllow || ipc::subframe_allowed(uri))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // External URLs open only within the window's opener scope, the same check the opener plugin
    // makes.
    if (verdict == ipc::Navigation::kOpenExternally &&
        shell.config_.opener_allows(shell.config_.window.label, uri)) {
      shell.open_externally(uri);
    }
    // No other page is ever shown in the window, and no second window is made; a dropped
    // file's navigation ends here too.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A navigation does not tell which frame it is for, so about:blank and about:srcdoc pass the
  // policy for subframes. Should the main frame commit one, the application's page comes back:
  // from the back-forward cache, as it was, when WebKit kept it there, else loaded anew.
  void return_to_the_application() {
    if (webkit_web_view_can_go_back(view_)) {
      webkit_web_view_go_back(view_);
      return;
    }
    const std::string uri = std::string(kPagePrefix) + config_.window.page;
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto& press = static_cast<ShellImpl*>(self)->press_;
    // Only a single left press is kept; double and triple clicks come as other event types and are
    // not recorded.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
      press = Press{true, event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;  // the page gets the press as always
  }

  // A press that has ended can start no move: a late start_dragging finds none.
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto& press = static_cast<ShellImpl*>(self)->press_;
    // Only the recorded button's release clears it.
    if (event->button == press.button) press.valid = false;
    return FALSE;
  }

  // Ending the main loop lets run flush output and exit.
  static void on_window_destroyed(GtkWidget*, gpointer) { gtk_main_quit(); }

  // The page is gone with its process; say so, since nothing else would.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer) {
    // Any reason other than a crash or the memory limit is reported as ended.
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                           : "it was ended";
    std::fprintf(stderr, "kelo chat: the page's web process ended: %s\n", why);
  }

  static void on_view_close(WebKitWebView*, gpointer self) {
    auto& shell = *static_cast<ShellImpl*>(self);
    // Destroying the window fires on_window_destroyed, which quits the main loop.
    if (shell.window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(shell.window_));
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto& shell = *static_cast<ShellImpl*>(self);
    // The session is given the product name; the info is released once set.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell.config_.identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automated_view), self);
  }

  static WebKitWebView* on_create_automated_view(WebKitAutomationSession*, gpointer self) {
    // Automation drives the existing view; no second view is made.
    return static_cast<ShellImpl*>(self)->view_;
  }

  ShellConfig config_;
  ShellOptions options_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  PermissionHandler permission_handler_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWindow* window_ = nullptr;    // owned by GTK
  WebKitWebView* view_ = nullptr;  // owned by the window
  // Replaced on each committed application document and ended in the destructor.
  std::shared_ptr<PageLoad> load_;
  Press press_;
  // True while a gap-check timer is out.
  bool gap_check_pending_ = false;
};

}  // namespace

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  // Plugins keep the order they are added in and follow the built-in ones.
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::permission_handler(PermissionHandler handler) {
  permission_handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<Shell>> ShellBuilder::build(ShellConfig config, ShellOptions options) {
  // The shell's own commands come first; the program's plugins follow in its order.
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_window_plugin());
  for (auto& plugin : plugins_) plugins.push_back(std::move(plugin));
  // The moved-from entries are dropped, so a second build gets only the built-in plugins.
  plugins_.clear();
  auto shell =
      std::make_unique<ShellImpl>(std::move(config), std::move(options), std::move(plugins),
                                  std::move(invoke_handler_), std::move(permission_handler_));
  Result<bool> created = shell->create();
  // A failed create returns its failure and the half-made shell is destroyed here.
  if (!created) return std::move(created).take_failure();
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace kelo::shell
