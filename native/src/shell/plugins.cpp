/*
 * Implements the shell's built-in plugins, each serving the commands sent under its name. The
 * shell calls handle with the command, its arguments and a PluginCall carrying the App, the
 * calling PageLoad and the window label; handle returns a reply, or nullopt when the command is
 * not its own. Most answers come at once from GTK, WebKit, GLib or the config. The notification
 * plugin instead takes the responder through handle_later and answers from GDBus callbacks,
 * sharing one NotificationService so capabilities are asked only while unknown. The deep-link
 * plugin keeps the last link seen, set in init and replaced by forwarded starts.
 */
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "command/channel_argument.hpp"
#include "command/field_reader.hpp"
#include "command/json_reader.hpp"
#include "ipc/deep_link.hpp"
#include "lib/notification_body.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_load.hpp"
#include "shell/plugin.hpp"
#include "shell/remembered_theme.hpp"
#include "shell/shell.hpp"
#include "shell/window_background.hpp"

namespace kelo::shell {
namespace {

// A null C string gives a null reply; any other text is returned as a JSON string.
CommandReply text_or_null(const char* text) {
  return text != nullptr ? CommandReply::json(nlohmann::json(text)) : CommandReply::null();
}

// Gives each plugin a fixed name for Plugin::name, which the shell matches against the part of
// "plugin:<name>|<command>" before the bar.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  // Only views the string passed in; every subclass here passes a literal, so the view outlives
  // the plugin.
  std::string_view name_;
};

// ---- app: the application's identity as the page asks for it.
class AppPlugin final : public NamedPlugin {
 public:
  AppPlugin() : NamedPlugin("app") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments&,
                                     PluginCall& call) override {
    // Every answer reads the config's identity; the arguments are not used.
    const Identity& identity = call.app.config().identity;
    if (command == "version") return CommandReply::json(nlohmann::json(identity.version));
    if (command == "name") return CommandReply::json(nlohmann::json(identity.product_name));
    if (command == "identifier") return CommandReply::json(nlohmann::json(identity.identifier));
    if (command == "bundle_type") {
      return CommandReply::json(nlohmann::json(identity.installer_kind));
    }
    if (command == "shell_version") {
      // The WebKit version in use, as "major.minor.micro": major 2, minor 44 and micro 1 give
      // "2.44.1".
      return CommandReply::json(nlohmann::json(std::to_string(webkit_get_major_version()) + "." +
                                               std::to_string(webkit_get_minor_version()) + "." +
                                               std::to_string(webkit_get_micro_version())));
    }
    // The shell makes a single window, so the answer is fixed at false.
    if (command == "supports_multiple_windows") return CommandReply::json(nlohmann::json(false));
    // nullopt tells the shell the command is not this plugin's; run_plugin then answers "not
    // supported".
    return std::nullopt;
  }
};

// ---- event: named events over channels of the calling page load.
class EventPlugin final : public NamedPlugin {
 public:
  EventPlugin() : NamedPlugin("event") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments& arguments,
                                     PluginCall& call) override {
    if (command == "listen") {
      Result<std::string> event = arguments.read_string("event");
      if (!event) return CommandReply::failure(std::move(event).take_failure());
      // The handler argument is resolved against the calling load's opener, so the channel belongs
      // to the page load that made the call.
      Result<std::shared_ptr<EventChannel>> handler =
          read_channel(arguments, call.load->opener(), "handler");
      if (!handler) return CommandReply::failure(std::move(handler).take_failure());
      // The reply is the listener id from listen; unlisten later takes it back as "eventId".
      return CommandReply::json(
          nlohmann::json(call.load->listen(std::move(event).value(), handler.value())));
    }
    if (command == "unlisten") {
      Result<std::string> event = arguments.read_string("event");
      if (!event) return CommandReply::failure(std::move(event).take_failure());
      Result<std::uint32_t> id = arguments.read_u32("eventId");
      if (!id) return CommandReply::failure(std::move(id).take_failure());
      // Removes the listener by event name and id from the calling load only.
      call.load->unlisten(event.value(), id.value());
      return CommandReply::null();
    }
    if (command == "emit" || command == "emit_to") {
      Result<std::string> event = arguments.read_string("event");
      if (!event) return CommandReply::failure(std::move(event).take_failure());
      // A missing or unreadable payload does not fail the call: it is sent as JSON null.
      const Result<nlohmann::json> payload = arguments.read(
          "payload", [](const nlohmann::json& value) -> Result<nlohmann::json> { return value; });
      // App::emit sends to the shell's current page load, which is a new one once another
      // application document has committed.
      call.app.emit(event.value(), payload ? payload.value() : nlohmann::json());
      return CommandReply::null();
    }
    return std::nullopt;
  }
};

// ---- window: the few window commands the page is granted.
class WindowPlugin final : public NamedPlugin {
 public:
  WindowPlugin() : NamedPlugin("window") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments& arguments,
                                     PluginCall& call) override {
    // Found by the calling window's label; the shell gives null for any label but its one
    // window's.
    GtkWindow* window = call.app.window(call.window);
    // set_theme is served before the window check, since it needs only the web view and the
    // config.
    if (command == "set_theme") return set_theme(arguments, call);
    if (window == nullptr) return CommandReply::failure("window not found");
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // Without a realized GDK window the state has no flags set, so minimized and fullscreen read
    // false.
    const GdkWindowState state =
        surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
    const auto flag = [](bool value) { return CommandReply::json(nlohmann::json(value)); };
    if (command == "start_dragging") {
      // Succeeds only while a left-button press recorded by the shell is still held; each press
      // starts one drag at most.
      if (!call.app.start_dragging()) return CommandReply::failure("no pointer press to drag with");
      return CommandReply::null();
    }
    if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return CommandReply::null();
    }
    if (command == "title") return CommandReply::json(nlohmann::json(gtk_window_get_title(window)));
    if (command == "is_maximized") return flag(gtk_window_is_maximized(window) != FALSE);
    if (command == "is_minimized") return flag((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_fullscreen") return flag((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_focused") return flag(gtk_window_is_active(window) != FALSE);
    if (command == "is_visible") return flag(gtk_widget_is_visible(GTK_WIDGET(window)) != FALSE);
    if (command == "is_decorated") return flag(gtk_window_get_decorated(window) != FALSE);
    if (command == "is_resizable") return flag(gtk_window_get_resizable(window) != FALSE);
    // These abilities are not tracked per window, so they answer true, and always-on-top answers
    // false.
    if (command == "is_maximizable" || command == "is_minimizable" || command == "is_closable" ||
        command == "is_enabled") {
      return flag(true);
    }
    if (command == "is_always_on_top") return flag(false);
    // GTK gives sizes and positions in logical pixels; multiplying by the scale factor gives
    // device pixels, e.g. 800x600 at scale 2 gives 1600x1200.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    if (command == "scale_factor") return CommandReply::json(nlohmann::json(scale));
    // Inner and outer sizes answer alike: both come from gtk_window_get_size.
    if (command == "inner_size" || command == "outer_size") {
      int width = 0;
      int height = 0;
      gtk_window_get_size(window, &width, &height);
      return CommandReply::json(
          nlohmann::json{{"width", width * scale}, {"height", height * scale}});
    }
    // Inner and outer positions answer alike, from gtk_window_get_position and scaled the same
    // way.
    if (command == "inner_position" || command == "outer_position") {
      int x = 0;
      int y = 0;
      gtk_window_get_position(window, &x, &y);
      return CommandReply::json(nlohmann::json{{"x", x * scale}, {"y", y * scale}});
    }
    return std::nullopt;
  }

 private:
  // The page's theme ("light", "dark", or null for the desktop's): the view's background now,
  // and the next start's window from its first frame.
  static CommandReply set_theme(const Arguments& arguments, PluginCall& call) {
    // Only "light", "dark" or JSON null pass; the string "system" is refused, since null already
    // stands for following the desktop.
    const Result<ThemeChoice> choice =
        arguments.read("value", [](const nlohmann::json& value) -> Result<ThemeChoice> {
          if (value.is_null()) return ThemeChoice::kSystem;
          const std::optional<ThemeChoice> named =
              value.is_string() ? parse_theme_choice(value.get<std::string>()) : std::nullopt;
          if (!named || *named == ThemeChoice::kSystem) {
            return Failure{"expected \"light\", \"dark\" or null"};
          }
          return *named;
        });
    if (!choice) return CommandReply::failure(choice.failure());
    const ThemeChoice theme = choice.value();
    // The view's background follows at once; null follows the desktop, so null on a dark desktop
    // paints dark.
    const GdkRGBA colour = page_background(starts_dark(theme, desktop_prefers_dark()));
    webkit_web_view_set_background_color(call.app.web_view(), &colour);
    // The write comes after the painting: a failed write fails the call while the view keeps its
    // new background, and the next start reads whatever the file held before.
    if (!write_theme_choice(theme_choice_file(call.app.config().identity.identifier), theme)) {
      return CommandReply::failure("the theme could not be remembered");
    }
    return CommandReply::null();
  }
};

// ---- os: facts about the operating system.
std::string os_version() {
  // The distribution's version id from GLib's os-release reader; the string is owned here and
  // freed after copying.
  char* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
  std::string text = version != nullptr ? version : "";
  g_free(version);
  // When there is no version id, the kernel release from uname is used instead, and an empty
  // string if that fails too.
  if (text.empty()) {
    utsname name{};
    if (uname(&name) == 0) text = name.release;
  }
  return text;
}

std::string os_arch() {
  utsname name{};
  // The machine hardware name from uname, e.g. "x86_64"; empty when uname fails.
  return uname(&name) == 0 ? std::string(name.machine) : std::string();
}

// "en_US.UTF-8" as BCP 47: "en-US".
std::string os_locale() {
  // The first entry of GLib's language list is the most preferred one taken from the environment;
  // with no list, "C" is used.
  const gchar* const* names = g_get_language_names();
  std::string locale = names != nullptr && names[0] != nullptr ? names[0] : "C";
  // Cuts the codeset and modifier: "en_US.UTF-8" becomes "en_US" and "de_DE@euro" becomes "de_DE";
  // with neither sign find_first_of gives npos and the name stays whole.
  locale = locale.substr(0, locale.find_first_of(".@"));
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  // The C and POSIX locales name no language, so they report "en-US".
  return locale == "C" || locale == "POSIX" ? "en-US" : locale;
}

class OsPlugin final : public NamedPlugin {
 public:
  OsPlugin() : NamedPlugin("os") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments&,
                                     PluginCall&) override {
    // platform and os_type give the same answer; exe_extension is empty because executables here
    // have none.
    if (command == "platform" || command == "os_type") {
      return CommandReply::json(nlohmann::json("linux"));
    }
    if (command == "family") return CommandReply::json(nlohmann::json("unix"));
    if (command == "version") return CommandReply::json(nlohmann::json(os_version()));
    if (command == "arch") return CommandReply::json(nlohmann::json(os_arch()));
    if (command == "locale") return CommandReply::json(nlohmann::json(os_locale()));
    if (command == "exe_extension") return CommandReply::json(nlohmann::json(""));
    // text_or_null turns a null host name into JSON null rather than a string.
    if (command == "hostname") return text_or_null(g_get_host_name());
    return std::nullopt;
  }
};

// ---- opener: URLs to the system's handler, within the opener's scope.
class OpenerPlugin final : public NamedPlugin {
 public:
  OpenerPlugin() : NamedPlugin("opener") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments& arguments,
                                     PluginCall& call) override {
    if (command != "open_url") return std::nullopt;
    Result<std::string> url = arguments.read_string("url");
    if (!url) return CommandReply::failure(std::move(url).take_failure());
    // The config's opener scope for this window decides; a refused URL is named in the failure and
    // is never launched.
    if (!call.app.config().opener_allows(call.window, url.value())) {
      return CommandReply::failure("Not allowed to open url " + url.value());
    }
    // Goes to the options' open_externally, which the shell defaults to the desktop's handler for
    // the URL.
    call.app.open_externally(url.value());
    return CommandReply::null();
  }
};

// ---- deep-link: the link the program was started with, then each one a later start forwards.
constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// Derives from DeepLinkPlugin rather than NamedPlugin, adding take_forwarded for the arguments of
// a later start.
class DeepLinks final : public DeepLinkPlugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  std::optional<Failure> init(App& app) override {
    // The start's own arguments are searched for a link in one of the configured schemes; none
    // found leaves current_ empty.
    current_ = ipc::deep_link_of(app.options().arguments, app.config().deep_link_schemes);
    return std::nullopt;
  }

  std::optional<CommandReply> handle(std::string_view command, const Arguments&,
                                     PluginCall&) override {
    if (command != "get_current") return std::nullopt;
    if (!current_) return CommandReply::null();
    // The link comes back in a one-element array, or null before any link; the new-url event
    // carries the same shape.
    return CommandReply::json(nlohmann::json::array({*current_}));
  }

  void take_forwarded(App& app, const std::vector<std::string>& arguments) override {
    std::optional<std::string> link = ipc::deep_link_of(arguments, app.config().deep_link_schemes);
    // Forwarded arguments without a matching link keep the current link and emit nothing.
    if (!link) return;
    current_ = std::move(link);
    app.emit(kNewUrlEvent, nlohmann::json::array({*current_}));
  }

 private:
  std::optional<std::string> current_;  // UI thread only
};

// ---- notification: the freedesktop notification service on the session bus.
struct Notification {
  std::string title;
  // Empty when the page sent no body.
  std::string body;
};

// {"title": text, "body": text (optional)}, as the page's desktop layer sends them.
Result<Notification> read_notification(const nlohmann::json& value) {
  // A value that is not an object is refused with a description of what came; then title is
  // required and body optional.
  if (!value.is_object()) {
    return Failure{"expected an object, found " + json_reader::describe(value)};
  }
  const FieldReader fields(value);
  Result<std::string> title = fields.required_string("title");
  if (!title) return std::move(title).take_failure();
  Result<std::optional<std::string>> body = fields.optional_string("body");
  if (!body) return std::move(body).take_failure();
  return Notification{std::move(title).value(), std::move(body).value().value_or("")};
}

// Prefixed to every failure the notify path reports.
constexpr std::string_view kNotShown = "the notification could not be shown: ";
// Used as both bus name and interface name: Notify and GetCapabilities are called on it at
// kServicePath.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";

struct PendingNotification;

// What the plugin learnt of the service (UI thread only: GDBus answers on the thread that called).
// GetCapabilities is asked once: notifications that come while it has not answered wait for that
// answer, so none reaches a service that reads markup before its body is escaped.
struct NotificationService {
  std::optional<bool> body_markup;  // from GetCapabilities; unknown until it has answered
  // True while a GetCapabilities call is out, so later notifications join waiting instead of
  // asking again.
  bool asking = false;
  // Owned here until on_capabilities sends them in the order they were queued.
  std::vector<std::unique_ptr<PendingNotification>> waiting;
};

// One notification on its way: the bus is reached and the service called without blocking the
// UI thread (GDBus does the work on a thread of its own); the call answers when the service has.
struct PendingNotification {
  // Shared, so the service state stays alive for as long as any notification on its way holds it.
  std::shared_ptr<NotificationService> service;
  std::string app_name;
  Notification notification;
  // Moved from the plugin call; answering it ends the page's notify call.
  Responder responder;
  GObjectPtr<GDBusConnection> bus;  // from the bus's answer on

  // Answers the page with the error's message, or "unknown error" for a null error, and frees the
  // error.
  void fail(GError* error) {
    responder.respond(CommandReply::failure(std::string(kNotShown) +
                                            (error != nullptr ? error->message : "unknown error")));
    g_clear_error(&error);
  }
};

// Takes back the PendingNotification handed to GDBus, so it is freed on every path; a null reply
// is a failed call, and otherwise only the reply's arrival matters, not the id it holds.
void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr) return pending->fail(error);
  g_variant_unref(reply);
  pending->responder.respond(CommandReply::null());
}

// The summary is plain text by the protocol; the body is escaped for a service that reads markup,
// and for one that could not say whether it does.
void send_notification(std::unique_ptr<PendingNotification> pending) {
  // Actions and hints stay empty: nothing in the notification is clickable and no hint is set.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const Notification& shown = pending->notification;
  // Unknown markup support counts as true, so the body is escaped; this covers a service whose
  // GetCapabilities failed.
  const std::string body =
      notification_body(shown.body, pending->service->body_markup.value_or(true));
  // Notify's arguments in order: app name, replaced id 0 for a new notification, empty icon,
  // summary, body, actions, hints and expiry -1 for the server's default.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), 0U, "",
                                       shown.title.c_str(), body.c_str(), &actions, &hints, -1);
  // The call keeps the connection alive until it is done.
  GDBusConnection* bus = pending->bus.get();
  // Ownership of pending passes through the user data to on_notified, which frees it.
  g_dbus_connection_call(bus, kService, kServicePath, kService, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         pending.release());
}

// The waiting notifications go out in the order they came. A service that cannot say what it
// reads is asked again by the next notification.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes back the heap-held shared_ptr given to the call, keeping the service state alive until
  // this callback ends.
  const std::unique_ptr<std::shared_ptr<NotificationService>> held(
      static_cast<std::shared_ptr<NotificationService>*>(data));
  NotificationService& service = **held;
  // A failed call leaves body_markup unknown and its error is dropped.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply != nullptr) {
    std::vector<std::string> capabilities;
    GVariantIter* names = nullptr;
    // "&s" borrows each string from the reply, so they are copied into capabilities before the
    // reply is released.
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) capabilities.emplace_back(name);
    g_variant_iter_free(names);
    g_variant_unref(reply);
    // reads_body_markup decides from the list whether the service renders markup in bodies.
    service.body_markup = reads_body_markup(capabilities);
  }
  service.asking = false;
  // The queue is moved out first, so it is empty again before any of its notifications is sent.
  std::vector<std::unique_ptr<PendingNotification>> waiting = std::move(service.waiting);
  service.waiting.clear();
  for (std::unique_ptr<PendingNotification>& pending : waiting) {
    send_notification(std::move(pending));
  }
}

// Continues a notify once g_bus_get has the session bus, owning the pending notification from
// here. With markup support known it sends at once; otherwise it queues, and if no query is out it
// starts one GetCapabilities call whose answer releases the whole queue.
void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  pending->bus.reset(g_bus_get_finish(result, &error));
  if (!pending->bus) return pending->fail(error);
  // Copied before pending moves into the queue, after which pending is null.
  std::shared_ptr<NotificationService> service = pending->service;
  if (service->body_markup) return send_notification(std::move(pending));
  // Read before the move for the same reason.
  GDBusConnection* bus = pending->bus.get();
  service->waiting.push_back(std::move(pending));
  if (service->asking) return;
  service->asking = true;
  // The service state goes to on_capabilities in its own heap-held shared_ptr, since the queued
  // notifications may be gone by then.
  g_dbus_connection_call(bus, kService, kServicePath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_capabilities, new std::shared_ptr<NotificationService>(service));
}

class NotificationPlugin final : public NamedPlugin {
 public:
  NotificationPlugin() : NamedPlugin("notification") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments&,
                                     PluginCall&) override {
    // No permission is asked of anyone, so every permission query answers granted.
    if (command == "is_permission_granted") return CommandReply::json(nlohmann::json(true));
    if (command == "request_permission" || command == "permission_state") {
      return CommandReply::json(nlohmann::json("granted"));
    }
    return std::nullopt;
  }

  // true tells the shell this plugin has taken the responder and will answer; false lets the shell
  // try handle.
  bool handle_later(std::string_view command, const Arguments& arguments, PluginCall& call,
                    Responder& responder) override {
    if (command != "notify") return false;
    Result<Notification> notification = arguments.read("options", read_notification);
    if (!notification) {
      // Bad options are answered at once, yet still return true because the responder has been
      // used.
      responder.respond(CommandReply::failure(std::move(notification).take_failure()));
      return true;
    }
    // Lives on the heap until a GDBus callback frees it; the responder moves in, and the bus
    // starts empty.
    auto* pending = new PendingNotification{service_,
                                            call.app.config().identity.product_name,
                                            std::move(notification).value(),
                                            std::move(responder),
                                            {}};
    // Gets the session bus without blocking; on_session_bus carries on.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, pending);
    return true;
  }

 private:
  // One state per plugin, shared with every notification on its way and with the capabilities
  // call.
  std::shared_ptr<NotificationService> service_ = std::make_shared<NotificationService>();
};

// ---- process: restart after an update.
class ProcessPlugin final : public NamedPlugin {
 public:
  ProcessPlugin() : NamedPlugin("process") {}
  std::optional<CommandReply> handle(std::string_view command, const Arguments&,
                                     PluginCall& call) override {
    if (command != "restart") return std::nullopt;
    // Copied so argv can point into strings that stay alive until execv.
    std::vector<std::string> arguments = call.app.options().arguments;
    std::vector<char*> argv;
    // The running executable through its proc link; static so its char* stays valid and writable
    // for argv.
    static char program[] = "/proc/self/exe";
    argv.push_back(program);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A successful execv replaces the process and never returns, so reaching the next line means
    // it failed.
    execv(program, argv.data());
    return CommandReply::failure("restart failed");
  }
};

}  // namespace

// Each factory returns a new plugin; ShellBuilder::build adds the app, event and window ones
// itself.
std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<ProcessPlugin>();
}
std::unique_ptr<DeepLinkPlugin> make_deep_link_plugin() {
  return std::make_unique<DeepLinks>();
}
std::unique_ptr<Plugin> make_notification_plugin() {
  return std::make_unique<NotificationPlugin>();
}
std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}
std::unique_ptr<Plugin> make_os_plugin() {
  return std::make_unique<OsPlugin>();
}
std::unique_ptr<Plugin> make_app_plugin() {
  return std::make_unique<AppPlugin>();
}
std::unique_ptr<Plugin> make_event_plugin() {
  return std::make_unique<EventPlugin>();
}
std::unique_ptr<Plugin> make_window_plugin() {
  return std::make_unique<WindowPlugin>();
}

// The same facts the os plugin answers, gathered for the bridge script the shell injects when it
// makes the window.
nlohmann::json os_facts() {
  return {{"os",
           {{"platform", "linux"},
            {"version", os_version()},
            {"arch", os_arch()},
            {"family", "unix"},
            {"locale", os_locale()}}}};
}

}  // namespace kelo::shell
