#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::shell {

// The theme the page last applied, kept by the host so the next start's window has the right
// background before the page has run. "system" follows the desktop.
enum class ThemeChoice { kLight, kDark, kSystem };

// "light", "dark" or "system"; anything else is nullopt.
std::optional<ThemeChoice> parse_theme_choice(std::string_view text);
std::string_view theme_choice_name(ThemeChoice choice);

// Whether the window starts dark: the remembered choice, or the desktop when there is none.
bool starts_dark(std::optional<ThemeChoice> remembered, bool desktop_dark);

// The file's choice; nullopt when it is missing, unreadable or holds anything else.
std::optional<ThemeChoice> read_theme_choice(const std::string& path);
// Replaces the file whole (its folder is made when missing); false when that failed.
bool write_theme_choice(const std::string& path, ThemeChoice choice);

// The file in the application's data folder.
std::string theme_choice_file(const std::string& identifier);

}  // namespace kelo::shell
