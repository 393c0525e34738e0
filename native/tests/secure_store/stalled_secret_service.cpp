#include "stalled_secret_service.hpp"

namespace kelo::testing_support {
namespace {

constexpr const char* kInterfaceXml = R"(
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

StalledSecretService::StalledSecretService() {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return started_; });
}

StalledSecretService::~StalledSecretService() {
  // Through the stub's own context, so that a quit cannot come before its loop runs.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StalledSecretService::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, GVariant*,
                                          GDBusMethodInvocation* invocation, gpointer self) {
  auto* stub = static_cast<StalledSecretService*>(self);
  const std::lock_guard lock(stub->mutex_);
  stub->unanswered_.push_back(invocation);  // its reference: answered when the stub stops
}

void StalledSecretService::run() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr) {
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (connection != nullptr) {
    static const GDBusInterfaceVTable kVTable = {
        &StalledSecretService::on_method_call, nullptr, nullptr, {}};
    registration =
        g_dbus_connection_register_object(connection, "/org/freedesktop/secrets",
                                          node->interfaces[0], &kVTable, this, nullptr, &error);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply != nullptr) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owns_name_ = result == 1;  // primary owner
      g_variant_unref(reply);
    }
  }
  g_clear_error(&error);

  {
    const std::lock_guard lock(mutex_);
    loop_ = g_main_loop_new(context_, FALSE);
    started_ = true;
  }
  ready_.notify_all();
  g_main_loop_run(loop_);

  {
    const std::lock_guard lock(mutex_);
    for (GDBusMethodInvocation* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "stub stopped");
    }
    unanswered_.clear();
  }
  if (connection != nullptr) {
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
}

}  // namespace kelo::testing_support
