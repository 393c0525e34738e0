#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kelo::shell {

// Whether the desktop asks for dark windows: GTK's dark-variant switch, or a theme named as a
// dark one ("Adwaita-dark", "Adwaita:dark" as GTK_THEME writes it). The page's "system" theme
// follows the same preference.
bool prefers_dark(std::string_view theme_name, bool prefer_dark_variant);

// The page's background colour for the theme (its --bg).
GdkRGBA page_background(bool dark);

// Gives the window and the web view the page's background before the page has painted, so the
// window does not show an empty light rectangle while the page starts.
void paint_page_background(GtkWindow* window, WebKitWebView* view, bool dark);

// prefers_dark() with the default screen's GTK settings.
bool desktop_prefers_dark();

}  // namespace kelo::shell
