// Where the display's GL is a software rasteriser (no GPU driver, a virtual machine, Xvfb),
// WebKitGTK paints faster on its CPU path than through GL drawn on the CPU anyway; with a GPU the
// GL path stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace kelo::shell {

inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/** Whether a GL_RENDERER string names a software rasteriser. */
bool is_software_renderer(std::string_view renderer);

/**
 * The value to give kCpuRenderingVariable, or none to leave it: a value the user set stays, an
 * unknown renderer (no GL at all) leaves WebKit's own choice.
 */
std::optional<std::string> cpu_rendering_value(const char* preset,
                                               std::optional<std::string_view> renderer);

/** The GL_RENDERER of a context made on `window` (realized), or none when GL is unavailable. */
std::optional<std::string> gl_renderer(GdkWindow* window);

/** Chooses the rendering path for the web processes started after it, from `window`'s GL. */
void choose_rendering_path(GdkWindow* window);

}  // namespace kelo::shell
