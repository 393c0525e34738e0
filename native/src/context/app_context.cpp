#include "context/app_context.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ascii.hpp"

namespace kelo::context {
namespace {

void append_sources(std::string& header, Texts sources) {
  for (const std::string_view source : sources) {
    header += ' ';
    header += source;
  }
}

// "*" matches any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_match(Texts patterns, std::string_view url) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, url); });
}

// The URL with its scheme (the letters, digits, "+", "-" and "." before the first ":") in lower
// case: schemes compare without regard to case, so "HTTPS://x" is an https link like any other.
std::string with_lower_case_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(url[0])) {
    return std::string(url);
  }
  const std::string_view scheme = url.substr(0, colon);
  for (const char c : scheme) {
    if (!ascii::is_alpha(c) && !ascii::is_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::string(url);
    }
  }
  return ascii::lower(scheme) + std::string(url.substr(colon));
}

bool grants_window(const ResolvedCapability& capability, std::string_view window) {
  return std::find(capability.windows.begin(), capability.windows.end(), window) !=
         capability.windows.end();
}

}  // namespace

const WindowConfig* find_window(const AppContext& context, std::string_view label) {
  for (const WindowConfig& window : context.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::string content_security_policy(const AppContext& context, std::string_view document) {
  std::string header;
  for (const CspDirective& directive : context.csp) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    append_sources(header, directive.sources);
    if (directive.name == "script-src") {
      append_sources(header, context.assets.script_hashes());
      append_sources(header, context.assets.inline_script_hashes(document));
    }
  }
  return header;
}

bool command_allowed(const AppContext& context, std::string_view window, bool from_app_origin,
                     std::string_view command) {
  if (!from_app_origin) return false;
  for (const ResolvedCapability& capability : context.capabilities) {
    if (!capability.local || !grants_window(capability, window)) continue;
    if (std::binary_search(capability.allowed_commands.begin(), capability.allowed_commands.end(),
                           command)) {
      return true;
    }
  }
  return false;
}

bool url_in_scope(const AppContext& context, std::string_view window, std::string_view plugin,
                  std::string_view given) {
  const std::string url = with_lower_case_scheme(given);
  bool allowed = false;
  for (const ResolvedCapability& capability : context.capabilities) {
    if (!capability.local || !grants_window(capability, window)) continue;
    for (const PluginScope& scope : capability.scopes) {
      if (scope.plugin != plugin) continue;
      if (any_match(scope.urls.deny, url)) return false;
      allowed = allowed || any_match(scope.urls.allow, url);
    }
  }
  return allowed;
}

namespace detail {

void claim_single_build() {
  static std::atomic<bool> built{false};
  if (built.exchange(true)) {
    std::fputs("kelo: the application context is built once per process\n", stderr);
    std::abort();
  }
}

}  // namespace detail
}  // namespace kelo::context
