#include "ipc/asset_answer.hpp"

#include <array>
#include <utility>

namespace kelo::ipc {
namespace {

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNotFound = 404;
constexpr std::uint16_t kServerError = 500;

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<TypeByExtension, 16> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".webmanifest", "application/manifest+json"},
}};

bool is_html(std::string_view path) {
  return path.ends_with(".html");
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const TypeByExtension& entry : kTypes) {
    if (name.size() > entry.extension.size() && name.ends_with(entry.extension)) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

std::string page_path_of(std::string_view uri, std::string_view index_path) {
  std::string_view rest = uri;
  const auto authority = rest.find("://");
  if (authority != std::string_view::npos) {
    rest.remove_prefix(authority + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  const auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.empty() || rest == "/") return std::string(index_path);
  return std::string(rest);
}

Answer answer_page_file(std::string_view path, const PageLookup& lookup, const PolicyOf& policy) {
  Answer answer;
  std::optional<Result<PageFile>> found = lookup(path);
  if (!found) {
    answer.status = kNotFound;
    return answer;
  }
  if (!found->ok()) {
    answer.status = kServerError;
    return answer;
  }
  PageFile file = std::move(*found).value();
  answer.status = kOk;
  answer.content_type =
      file.content_type.empty() ? std::string(content_type_for(path)) : file.content_type;
  if (is_html(path)) answer.headers.push_back({"Content-Security-Policy", policy(path)});
  // The page changes only with the program: nothing is kept in the web view's cache.
  answer.headers.push_back({"Cache-Control", "no-store"});
  answer.body = std::move(file.bytes);
  return answer;
}

}  // namespace kelo::ipc
