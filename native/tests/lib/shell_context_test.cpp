#include "lib/shell_context.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kelo {
namespace {

// The generated context is built once per process, as in the program.
const shell::ShellConfig& config() {
  static const context::AppContext built = context::build_context(context::embedded_assets());
  static const shell::ShellConfig mapped = shell_config_from(built);
  return mapped;
}

TEST(ShellContext, WindowAndIdentity) {
  const shell::ShellConfig& c = config();
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.page, "index.html");
  EXPECT_EQ(c.window.title, "kelo chat");
  EXPECT_EQ(c.window.width, 1240);
  EXPECT_EQ(c.window.height, 820);
  EXPECT_EQ(c.window.min_width, 380);
  EXPECT_EQ(c.window.min_height, 560);
  EXPECT_TRUE(c.window.center);
  EXPECT_EQ(c.identity.product_name, "kelo chat");
  EXPECT_EQ(c.identity.version, "0.3.0");
  EXPECT_EQ(c.identity.identifier.size(), 13U);
  EXPECT_EQ(c.identity.installer_kind, "nsis");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"kelochat"});
  ASSERT_GT(c.icon.width, 0);
  EXPECT_EQ(c.icon.rgba.size(), static_cast<std::size_t>(c.icon.width * c.icon.height * 4));
}

TEST(ShellContext, PageFilesAndPolicy) {
  const shell::ShellConfig& c = config();
  const auto index = c.find_page_file("/index.html");
  ASSERT_TRUE(index.has_value());
  ASSERT_TRUE(index->ok()) << index->failure();
  const std::string html(index->value().bytes.begin(), index->value().bytes.end());
  EXPECT_NE(html.find("<script"), std::string::npos);
  EXPECT_TRUE(index->value().content_type.starts_with("text/html")) << index->value().content_type;
  EXPECT_FALSE(c.find_page_file("/assets/none-0000.js").has_value());
  const std::string policy = c.content_security_policy("/index.html");
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("img-src 'self' blob: data:"), std::string::npos) << policy;
}

TEST(ShellContext, CapabilitiesOfTheWindow) {
  const shell::ShellConfig& c = config();
  const std::pair<std::string_view, bool> commands[] = {
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:app|bundle_type", true},
      {"plugin:event|listen", true},
      {"plugin:os|hostname", true},
      {"plugin:process|restart", true},
      {"plugin:window|set_title", false},
      {"plugin:process|exit", false},
      {"plugin:window|Start_Dragging", false},
      {"net_fetch", false},
  };
  for (const auto& [command, allowed] : commands) {
    EXPECT_EQ(c.command_allowed("main", command), allowed) << command;
  }
  EXPECT_FALSE(c.command_allowed("other", "plugin:window|start_dragging"));
  const std::pair<std::string_view, bool> urls[] = {
      {"https://kelo.chat/c/news", true}, {"http://127.0.0.1/", true},
      {"mailto:a@kelo.test", true},       {"tel:+15550100", true},
      {"ftp://files.test/a", false},      {"file:///etc/hosts", false},
  };
  for (const auto& [url, allowed] : urls) EXPECT_EQ(c.opener_allows("main", url), allowed) << url;
}

TEST(ShellContext, ConnectSourcesWidenOnlyConnections) {
  struct Case {
    std::string_view policy;
    std::string_view sources;
    std::string_view widened;
  };
  const Case cases[] = {
      {"connect-src 'self' ipc: wss:; default-src 'self'", "ws://127.0.0.1:*",
       "connect-src 'self' ipc: wss: ws://127.0.0.1:*; default-src 'self'"},
      // Connections followed default-src: they keep what it allowed.
      {"default-src 'self' blob:; img-src data:", "ws://127.0.0.1:*",
       "default-src 'self' blob:; img-src data:; connect-src 'self' blob: ws://127.0.0.1:*"},
      // Nothing restricted connections, so a connect-src would only take rights away.
      {"img-src data:; style-src 'self'", "ws://127.0.0.1:*", "img-src data:; style-src 'self'"},
      {"connect-src 'self'", "  ", "connect-src 'self'"},
      {"Connect-Src 'self';default-src 'none'",
       "ws:", "Connect-Src 'self' ws:; default-src 'none'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_connect_sources(c.policy, c.sources), c.widened) << c.policy;
  }
  // The page's own policy: its script hashes stay as they are.
  const std::string policy = config().content_security_policy("/index.html");
  const std::string widened = with_connect_sources(policy, "ws://127.0.0.1:*");
  EXPECT_NE(widened.find("connect-src 'self' ipc: https: wss: ws://127.0.0.1:*;"),
            std::string::npos)
      << widened;
  const auto script = policy.find("script-src");
  ASSERT_NE(script, std::string::npos);
  EXPECT_NE(widened.find(policy.substr(script)), std::string::npos) << widened;
}

}  // namespace
}  // namespace kelo
