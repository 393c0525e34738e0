#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "context/app_context.hpp"
#include "lib/command_modules.hpp"
#include "lib/failure_texts.hpp"
#include "lib/permissions.hpp"
#include "lib/runtime.hpp"
#include "lib/shell_context.hpp"
#include "lib/start_arguments.hpp"
#include "lib/test_commands.hpp"
#include "shell/shell.hpp"
#include "updater/manifest.hpp"
#include "updater/updater.hpp"

namespace kelo {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Writes the fatal message and ends the process at once: nothing is unwound or cleaned up.
[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Test builds can make a chosen start-up step fail (KELO_TEST_FAULT=<step>), so that each
// fatal text is seen to end the process.
std::optional<std::string> injected_fault(std::string_view step) {
#ifdef KELO_TEST_HOOKS
  const char* fault = std::getenv("KELO_TEST_FAULT");
  if (fault != nullptr && step == fault) return "injected fault in " + std::string(step);
#else
  (void)step;
#endif
  return std::nullopt;
}

NetworkStack::Client built_or_fatal(std::string_view step,
                                    const std::function<Result<NetworkStack::Client>()>& build) {
  if (std::optional<std::string> fault = injected_fault(step)) {
    fatal(host_text::network_stack_line(*fault));
  }
  Result<NetworkStack::Client> client = build();
  if (!client) fatal(host_text::network_stack_line(client.failure()));
  return std::move(client).value();
}

struct ContextJob {
  context::AssetTable assets;
  std::optional<context::AppContext> result;
};

void* build_context_on_thread(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  if (injected_fault("context-build")) return nullptr;  // ends without a result
  job.result = context::build_context(job.assets);
  return nullptr;
}

// Builds the generated context on a named thread with an 8 MiB stack and waits for it.
context::AppContext build_context_on_large_stack() {
  ContextJob job{context::embedded_assets(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  if (std::optional<std::string> fault = injected_fault("context-thread")) {
    fatal(host_text::fatal_line(host_text::kContextThreadFailed, *fault));
  }
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal(host_text::fatal_line(host_text::kContextThreadFailed, std::strerror(error)));
  }
  pthread_setname_np(thread, "kelo-context");
  pthread_join(thread, nullptr);
  if (!job.result) fatal(std::string(host_text::kContextBuildFailed));
  return *job.result;
}

// Opens a URL with the system's handler; test builds can log it to a file instead, so no test
// ever starts a browser.
shell::OpenExternally opener_of_this_build() {
#ifdef KELO_TEST_HOOKS
  if (const char* log = std::getenv("KELO_TEST_OPENER_LOG")) {
    const std::string path = log;
    return [path](const std::string& url) {
      if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", url.c_str());
        std::fclose(file);
      }
    };
  }
#endif
  return nullptr;
}

// Stands for a plugin that cannot initialise (fault injection only).
class FailingPlugin final : public shell::Plugin {
 public:
  explicit FailingPlugin(std::string text) : text_(std::move(text)) {}
  std::string_view name() const override { return "faulty"; }
  std::optional<Failure> init(shell::App&) override { return Failure{text_}; }
  std::optional<CommandReply> handle(std::string_view, const Arguments&,
                                     shell::PluginCall&) override {
    return std::nullopt;
  }

 private:
  std::string text_;
};

// A second start: the window comes to the front (its link, if any, has reached the deep-link
// plugin first). Without the window nothing happens.
void on_second_instance(shell::App& app, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_directory*/) {
  if (GtkWindow* window = app.window("main")) shell::bring_to_front(window);
}

// The updater over its own client. Test builds can trust another minisign key
// (KELO_TEST_UPDATER_PUBKEY, the Base64 of its public-key file) and hold the end of the program
// after an installer has started until a file exists (KELO_TEST_UPDATER_EXIT_GATE), so a test can
// read the page's last events first.
std::shared_ptr<updater::Updater> updater_of_this_build(const context::AppContext& context,
                                                        std::shared_ptr<net::HttpClient> client) {
  if (!client) return nullptr;
  updater::UpdaterSettings settings;
  for (const std::string_view endpoint : context.plugins.updater.endpoints) {
    settings.endpoints.emplace_back(endpoint);
    // The context generator takes an http endpoint only on the loopback address of a development
    // build: its installers may come from there the same way.
    if (endpoint.starts_with("http://")) {
      settings.installer_transport = updater::InstallerTransport::kHttpsOrLoopbackHttp;
    }
  }
  settings.pubkey = std::string(context.plugins.updater.pubkey);
  settings.current_version = std::string(context.identity.version);
  settings.platform = updater::platform_key(updater::build_os(), updater::build_arch(),
                                            context.packaging.installer_kind);
  updater::FileInstallerOptions installer{
      updater::installer_folder(std::string(context.identity.identifier)),
      updater::running_program(), nullptr};
#ifdef KELO_TEST_HOOKS
  if (const char* pubkey = std::getenv("KELO_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* gate = std::getenv("KELO_TEST_UPDATER_EXIT_GATE")) {
    installer.end_program = [path = std::string(gate)] {
      for (int i = 0; i < 300 && access(path.c_str(), F_OK) != 0; ++i) usleep(100 * 1000);
      std::fflush(nullptr);
      _exit(0);
    };
  }
#endif
  return std::make_shared<updater::Updater>(std::move(settings), std::move(client),
                                            updater::make_file_installer(std::move(installer)));
}

}  // namespace

void run(int argc, char** argv) {
#ifdef KELO_TEST_HOOKS
  constexpr bool kTestHooks = true;
#else
  constexpr bool kTestHooks = false;
#endif
  std::vector<std::string_view> given;
  for (int i = 1; i < argc; ++i) given.emplace_back(argv[i]);
  Result<StartArguments> start = read_start_arguments(given, kTestHooks);
  if (!start) fatal(start.failure());
  shell::ShellOptions options;
  options.automation = start.value().automation;
  options.arguments = std::move(start).value().arguments;
  options.open_externally = opener_of_this_build();
#ifdef KELO_TEST_HOOKS
  options.mock_capture_devices = std::getenv("KELO_TEST_MOCK_CAPTURE") != nullptr;
#endif

  // 1-5: the network stack.
  NetworkStack stack = network_stack();
  NetworkStack::Client bootstrap =
      built_or_fatal("doh-bootstrap", stack.build_bootstrap_doh_client);
  NetworkStack::Client custom = built_or_fatal("doh-custom", stack.build_custom_doh_client);
  std::shared_ptr<DnsControl> resolver = stack.make_resolver_state(bootstrap, custom);
  NetworkStack::Client client =
      built_or_fatal("main-client", [&] { return stack.build_main_client(resolver); });
  // The self-update's client reads the machine's certificate bundle (some 20-30 ms): on a
  // thread of its own while the rest starts, taken at step 12.
  std::future<Result<NetworkStack::Client>> update_client =
      std::async(std::launch::async, stack.build_update_client);

  // 6: `Net` lives until the process ends.
  auto* net = new Net();
  net->resolver = std::move(resolver);
  net->client = std::move(client);

  // 7-11: the shell's plugins in their order, the state, the command table and the
  // permission handler.
  const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
  auto* runtime = new Runtime(cores, 4);
  // Filled in once the application context exists (step 12), before the plugins initialise.
  auto updater_slot = std::make_shared<std::shared_ptr<updater::Updater>>();
  shell::ShellBuilder builder;
  std::unique_ptr<shell::DeepLinkPlugin> deep_links = shell::make_deep_link_plugin();
  shell::DeepLinkPlugin* deep_link_target = deep_links.get();  // the shell keeps it for good
  builder.plugin(shell::make_single_instance_plugin(on_second_instance, deep_link_target))
      .plugin(shell::make_updater_plugin(
          [updater_slot] { return *updater_slot; },
          [runtime](std::function<void()> work) { runtime->spawn_transfer(std::move(work)); }))
      .plugin(shell::make_process_plugin())
      .plugin(std::move(deep_links))
      .plugin(shell::make_notification_plugin())
      .plugin(shell::make_opener_plugin())
      .plugin(shell::make_os_plugin());
  auto* tasks = new TaskBodies();
  stack.plug_network_commands(*net, *runtime, *tasks);
  auto* module_settings = new std::shared_ptr<const ModuleSettings>();
  plug_command_modules(*tasks, module_settings);
  const CommandEnvironment environment{*net, *runtime, *tasks, stack.url_scheme_of};
  builder.invoke_handler([environment](CommandRequest& request) {
#ifdef KELO_TEST_HOOKS
    if (dispatch_test_command(request, environment.runtime)) return true;
#endif
    return dispatch_command(request, environment);
  });
  builder.permission_handler(permission_request_handler);

  // 12: the application context, on a thread of its own.
  static const context::AppContext context = build_context_on_large_stack();
  auto settings = std::make_shared<ModuleSettings>();
  settings->application_identifier = std::string(context.identity.identifier);
#ifdef KELO_TEST_HOOKS
  if (const char* collection = std::getenv("KELO_TEST_SECRET_COLLECTION")) {
    settings->secret_collection = collection;
  }
#endif
  *module_settings = std::move(settings);
  *updater_slot = updater_of_this_build(
      context, built_or_fatal("update-client", [&]() -> Result<NetworkStack::Client> {
        return update_client.get();
      }));

  // 13-14: the shell, the window `main` and the event loop.
  if (std::optional<std::string> fault = injected_fault("plugin-init")) {
    builder.plugin(std::make_unique<FailingPlugin>(std::move(*fault)));
  }
  shell::ShellConfig config = shell_config_from(context);
#ifdef KELO_TEST_HOOKS
  // Test builds can let the page connect to more places (KELO_TEST_CONNECT_SRC, e.g.
  // "ws://127.0.0.1:*"), so a benchmark can hold a plain WebSocket beside the bridge's.
  if (const char* sources = std::getenv("KELO_TEST_CONNECT_SRC")) {
    config.content_security_policy = [policy = std::move(config.content_security_policy),
                                      extra = std::string(sources)](std::string_view document) {
      return with_connect_sources(policy(document), extra);
    };
  }
#endif
  Result<std::unique_ptr<shell::Shell>> built =
      builder.build(std::move(config), std::move(options));
  if (!built) fatal(host_text::fatal_line(host_text::kShellFailed, built.failure()));
  built.value()->run();
  std::abort();  // the event loop never comes back
}

}  // namespace kelo
