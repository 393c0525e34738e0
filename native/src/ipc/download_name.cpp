#include "ipc/download_name.hpp"

#include <cstddef>

namespace kelo::ipc {
namespace {

constexpr std::size_t kNameMax = 255;  // bytes, as Linux file systems take them
constexpr std::size_t kExtensionMax = 32;
constexpr int kTries = 10'000;
constexpr std::string_view kFallback = "download";

// The UTF-8 forms of the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069): they would let a name such as "invoice<U+202E>fdp.exe" read as "invoiceexe.pdf".
std::size_t direction_control_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
  };
  if (byte(0) == 0xD8U && byte(1) == 0x9CU) return 2;
  if (byte(0) != 0xE2U) return 0;
  const unsigned second = byte(1);
  const unsigned third = byte(2);
  if (second == 0x80U && (third == 0x8EU || third == 0x8FU || (third >= 0xAAU && third <= 0xAEU))) {
    return 3;
  }
  if (second == 0x81U && third >= 0xA6U && third <= 0xA9U) return 3;
  return 0;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// The last `.ext` of a name, when it is short enough to be one worth keeping.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kExtensionMax) {
    return name.size();
  }
  return dot;
}

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

// `stem` + `suffix` + `extension` within the byte limit, shortening the stem.
std::string joined(std::string_view stem, std::string_view suffix, std::string_view extension) {
  const std::size_t room = kNameMax - suffix.size() - extension.size();
  std::string name(cut(stem, room));
  name += suffix;
  name += extension;
  return name;
}

}  // namespace

std::string without_direction_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t control = direction_control_at(text, i)) {
      i += control - 1;
      continue;
    }
    kept += text[i];
  }
  return kept;
}

std::string download_file_name(std::string_view suggested) {
  std::string name = without_direction_controls(suggested);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20U || byte == 0x7FU) c = '_';
  }
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(kFallback);
  std::string_view kept = std::string_view(name).substr(first);
  kept = kept.substr(0, kept.find_last_not_of(' ') + 1);
  const std::size_t dot = extension_start(kept);
  return joined(kept.substr(0, dot), "", kept.substr(dot));
}

std::optional<std::string> unique_download_path(
    std::string_view folder, std::string_view name,
    const std::function<bool(const std::string& path)>& exists) {
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::size_t dot = extension_start(name);
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  for (int n = 0; n < kTries; ++n) {
    const std::string suffix = n == 0 ? "" : " (" + std::to_string(n) + ")";
    std::string path = prefix + joined(stem, suffix, extension);
    if (!exists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace kelo::ipc
