#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace kelo::testing_support {

// A Secret Service that owns its bus name and never answers: every method call is kept
// unanswered until the stub goes away. Needs a session bus on which nobody else owns
// org.freedesktop.secrets.
class StalledSecretService {
 public:
  StalledSecretService();
  ~StalledSecretService();
  StalledSecretService(const StalledSecretService&) = delete;
  StalledSecretService& operator=(const StalledSecretService&) = delete;

  bool owns_name() const { return owns_name_; }

 private:
  void run();
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self);

  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owns_name_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> unanswered_;
  std::thread thread_;
};

}  // namespace kelo::testing_support
