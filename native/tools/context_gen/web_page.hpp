#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "context_gen/configuration.hpp"
#include "result.hpp"

// The built page: its files, the hash sources of its scripts and the checks that it is the page
// the configuration expects.
namespace kelo::context_gen {

struct PageFile {
  std::string key;  // "/assets/index-Cj7DiYQ1.js"
  std::string content_type;
  std::string bytes;
};

struct InlineScripts {
  std::string document;  // an HTML file's key
  std::vector<std::string> hashes;
};

struct WebPage {
  std::vector<PageFile> files;                // sorted by key
  std::vector<std::string> script_hashes;     // one per ".js" file, in byte order
  std::vector<InlineScripts> inline_scripts;  // one entry per HTML file
};

// "'sha256-<standard Base64 of the SHA-256 digest>'".
std::string hash_source(std::string_view bytes);

// The content type served for a file, by its name's extension.
std::string content_type_for(const std::string& key);

// The bodies of the inline scripts (those without a src attribute) of an HTML document.
std::vector<std::string> inline_script_bodies(const std::string& html);

// The name of a script file without its content hash: "/assets/desktop-a1B2c3D_.js" ->
// "desktop"; empty for a file the build tool did not name so.
std::string script_name(const std::string& key);

// Walks the built page. Fails when it lacks a window's page, when an HTML document refers to a
// file of the page that is missing, or when its script files are not exactly the expected ones.
Result<WebPage> read_page(const std::filesystem::path& dist, const Configuration& config);

}  // namespace kelo::context_gen
