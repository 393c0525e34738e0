/*
 * Keeps the page's theme choice as one word in a small file and turns it into the shade a window
 * starts with. parse_theme_choice and theme_choice_name convert between the word and the enum;
 * read_theme_choice and write_theme_choice use them on the file, and starts_dark combines the
 * result with the desktop's preference.
 */
#include "shell/remembered_theme.hpp"

#include <array>
#include <cstdio>
#include <memory>

#include <glib.h>

namespace kelo::shell {

namespace {

// Longer than any choice: a bigger file is not ours to trust.
constexpr std::size_t kMaxFileBytes = 16;

// Lets File close its stream on every return path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::optional<ThemeChoice> parse_theme_choice(std::string_view text) {
  if (text == "light") return ThemeChoice::kLight;
  if (text == "dark") return ThemeChoice::kDark;
  if (text == "system") return ThemeChoice::kSystem;
  return std::nullopt;
}

std::string_view theme_choice_name(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::kLight:
      return "light";
    case ThemeChoice::kDark:
      return "dark";
    case ThemeChoice::kSystem:
      break;
  }
  // Reached for kSystem, and for any value outside the enum's cases.
  return "system";
}

// A missing or system choice follows the desktop: nullopt with a dark desktop gives true, while
// "light" gives false whatever the desktop is.
bool starts_dark(std::optional<ThemeChoice> remembered, bool desktop_dark) {
  if (remembered == ThemeChoice::kLight) return false;
  if (remembered == ThemeChoice::kDark) return true;
  return desktop_dark;
}

std::optional<ThemeChoice> read_theme_choice(const std::string& path) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  // One byte over the limit, so a longer file is seen: reading 17 bytes means it holds more than
  // 16.
  std::array<char, kMaxFileBytes + 1> buffer{};
  const std::size_t size = std::fread(buffer.data(), 1, buffer.size(), file.get());
  if (size > kMaxFileBytes) return std::nullopt;
  std::string_view text(buffer.data(), size);
  // Drops the one newline write_theme_choice adds: "dark\n" parses as dark, "dark\n\n" does not.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return parse_theme_choice(text);
}

bool write_theme_choice(const std::string& path, ThemeChoice choice) {
  std::unique_ptr<gchar, decltype(&g_free)> folder(g_path_get_dirname(path.c_str()), &g_free);
  // Mode 0700 keeps a new folder to its user; a folder that already exists passes.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
  const std::string text = std::string(theme_choice_name(choice)) + "\n";
  // Written beside it and renamed over it, so a reader never sees half a file.
  return g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                             nullptr) == TRUE;
}

std::string theme_choice_file(const std::string& identifier) {
  // The user's data folder, then the identifier, then "window-theme".
  std::unique_ptr<gchar, decltype(&g_free)> path(
      g_build_filename(g_get_user_data_dir(), identifier.c_str(), "window-theme", nullptr),
      &g_free);
  // Copied into the returned string before the GLib buffer is freed.
  return path.get();
}

}  // namespace kelo::shell
