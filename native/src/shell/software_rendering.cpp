#include "shell/software_rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <epoxy/gl.h>

namespace kelo::shell {
namespace {

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Mesa's llvmpipe, softpipe and swrast, and the rasterisers of virtual machines and ANGLE.
  constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                         "software rasterizer", "swiftshader"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return contains_ignoring_case(renderer, name); });
}

std::optional<std::string> cpu_rendering_value(const char* preset,
                                               std::optional<std::string_view> renderer) {
  if (preset != nullptr) return std::nullopt;
  if (!renderer || !is_software_renderer(*renderer)) return std::nullopt;
  return "1";
}

std::optional<std::string> gl_renderer(GdkWindow* window) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(window, &error);
  if (context == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> renderer;
  if (gdk_gl_context_realize(context, &error) == TRUE) {
    gdk_gl_context_make_current(context);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (name != nullptr) renderer = name;
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  g_object_unref(context);
  return renderer;
}

void choose_rendering_path(GdkWindow* window) {
  const char* preset = g_getenv(kCpuRenderingVariable);
  // Probing GL costs a context: not when the user already chose.
  if (preset != nullptr) return;
  const std::optional<std::string> renderer = gl_renderer(window);
  const std::optional<std::string> value = cpu_rendering_value(
      preset, renderer ? std::optional<std::string_view>(*renderer) : std::nullopt);
  if (value) g_setenv(kCpuRenderingVariable, value->c_str(), TRUE);
}

}  // namespace kelo::shell
