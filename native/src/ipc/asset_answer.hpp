#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.hpp"
#include "ipc/answer.hpp"
#include "result.hpp"

// The answers of the page's own scheme, `kelo://localhost/`, as plain values.
namespace kelo::ipc {

inline constexpr std::string_view kAppScheme = "kelo";
inline constexpr std::string_view kIpcScheme = "ipc";

// One file of the page, decompressed.
struct PageFile {
  std::string content_type;  // empty: chosen by the path's extension
  Bytes bytes;
};

// Looks a path ("/index.html") up in the embedded table; nullopt when it is no key, a failure
// when the stored bytes do not decompress.
using PageLookup = std::function<std::optional<Result<PageFile>>(std::string_view path)>;
// The Content-Security-Policy of one HTML document (by its path).
using PolicyOf = std::function<std::string(std::string_view document)>;

// The content type of a page file by its extension; application/octet-stream when unknown.
std::string_view content_type_for(std::string_view path);

// The path of a request to the page's scheme: "/" serves the window's page, a query or fragment
// is not part of the key. `uri` is the whole request URI ("kelo://localhost/a.js?x").
std::string page_path_of(std::string_view uri, std::string_view index_path);

// 200 with the file (an HTML document with its policy as a response header), 404 with no body
// for a path that is no key, 500 for a stored file that does not decompress.
Answer answer_page_file(std::string_view path, const PageLookup& lookup, const PolicyOf& policy);

}  // namespace kelo::ipc
