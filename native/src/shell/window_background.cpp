#include "shell/window_background.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "shell/gobject_ptr.hpp"

namespace kelo::shell {

namespace {

bool ends_with_dark(std::string_view name) {
  constexpr std::string_view kDark = "dark";
  if (name.size() <= kDark.size()) return false;
  const std::string_view tail = name.substr(name.size() - kDark.size());
  const char separator = name[name.size() - kDark.size() - 1];
  return (separator == '-' || separator == ':' || separator == '_') &&
         std::equal(tail.begin(), tail.end(), kDark.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool prefers_dark(std::string_view theme_name, bool prefer_dark_variant) {
  return prefer_dark_variant || ends_with_dark(theme_name);
}

GdkRGBA page_background(bool dark) {
  // #0f0e15 and #f6f5fb.
  return dark ? GdkRGBA{15 / 255.0, 14 / 255.0, 21 / 255.0, 1.0}
              : GdkRGBA{246 / 255.0, 245 / 255.0, 251 / 255.0, 1.0};
}

void paint_page_background(GtkWindow* window, WebKitWebView* view, bool dark) {
  const GdkRGBA colour = page_background(dark);
  webkit_web_view_set_background_color(view, &colour);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  std::unique_ptr<gchar, decltype(&g_free)> text(gdk_rgba_to_string(&colour), &g_free);
  const std::string rule = std::string("window { background-color: ") + text.get() + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

bool desktop_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gchar* name = nullptr;
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
               nullptr);
  // GTK_THEME, when set, is the theme GTK draws with.
  const gchar* forced = g_getenv("GTK_THEME");
  const bool dark =
      prefers_dark(forced != nullptr ? forced : (name != nullptr ? name : ""), prefer_dark == TRUE);
  g_free(name);
  return dark;
}

}  // namespace kelo::shell
