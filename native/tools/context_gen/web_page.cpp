/*
 * Reads the built page folder into memory and derives, for each file, a key, a content type and,
 * for scripts, a 'sha256-…' hash source. read_page walks the folder, sorts files by key, then
 * checks three things. Every window's page must exist, and every local src/href in an HTML
 * document must exist. The script names, with their content hash removed, must equal the expected
 * list. Each Invalid raised inside read_page and each filesystem error becomes a Failure, the
 * latter prefixed "page: ".
 */
#include "context_gen/web_page.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include <openssl/sha.h>

#include "base64.hpp"
#include "context_gen/invalid.hpp"
#include "context_gen/json_file.hpp"

namespace kelo::context_gen {
namespace {

// The build tool's content hash: "-" and eight characters of the URL-safe alphabet.
constexpr std::size_t kContentHashLength = 8;

// Lowercases byte by byte, so the length stays the same. inline_script_bodies relies on this to
// use offsets found in the folded copy on the original text.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_html(const std::string& key) {
  return key.ends_with(".html");
}

// The local files an HTML document names in src and href attributes ("/assets/x.js").
std::vector<std::string> local_references(const std::string& html) {
  // Only double-quoted values preceded by whitespace are seen. Matching ignores case, so SRC=
  // counts too.
  static const std::regex attribute("\\s(?:src|href)\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[1].str();
    // Protocol-relative "//host/..." and relative or full URLs are skipped. A query or fragment is
    // cut off: "/assets/x.js?v=1" becomes "/assets/x.js"; with neither, find_first_of gives npos
    // and the whole target stays.
    if (target.starts_with("/") && !target.starts_with("//")) {
      target = target.substr(0, target.find_first_of("?#"));
      found.push_back(target);
    }
  }
  return found;
}

// set_difference and the equality test need `expected` sorted, as `built` is after the sort. Any
// ".js" file not named <name>-<hash>.js fails at once, before any comparison.
void check_scripts(const WebPage& page, const std::vector<std::string>& expected) {
  std::vector<std::string> built;
  for (const PageFile& file : page.files) {
    if (!file.key.ends_with(".js")) continue;
    const std::string name = script_name(file.key);
    if (name.empty()) {
      throw Invalid("page: script " + file.key + " is not named <name>-<content hash>.js");
    }
    built.push_back(name);
  }
  std::sort(built.begin(), built.end());
  if (built == expected) return;
  std::vector<std::string> missing;
  std::vector<std::string> unexpected;
  std::set_difference(expected.begin(), expected.end(), built.begin(), built.end(),
                      std::back_inserter(missing));
  std::set_difference(built.begin(), built.end(), expected.begin(), expected.end(),
                      std::back_inserter(unexpected));
  std::string text = "page: its script files differ from web-scripts.json;";
  if (!missing.empty()) {
    text += " missing:";
    for (const std::string& name : missing) text += " " + name;
    text += ";";
  }
  if (!unexpected.empty()) {
    text += " not listed:";
    for (const std::string& name : unexpected) text += " " + name;
    text += ";";
  }
  throw Invalid(text + " update native/config/web-scripts.json when the page's chunks change");
}

}  // namespace

// A 32-byte SHA-256 digest encodes to 44 Base64 characters, wrapped as 'sha256-…' with the quotes
// included.
std::string hash_source(std::string_view bytes) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64::encode(digest) + "'";
}

std::string content_type_for(const std::string& key) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".css", "text/css"},
      {".gif", "image/gif"},
      {".html", "text/html"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  // The dot must lie in the last path segment: "/a.b/c" finds a '/' after the dot and gets the
  // fallback type.
  const std::size_t dot = key.rfind('.');
  if (dot == std::string::npos || key.find('/', dot) != std::string::npos) {
    return "application/octet-stream";
  }
  // The extension is lowercased, so "/logo.PNG" is served as image/png.
  const auto found = types.find(lower(key.substr(dot)));
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::vector<std::string> inline_script_bodies(const std::string& html) {
  const std::string folded = lower(html);
  static const std::regex has_src("\\ssrc\\s*=", std::regex::icase);
  std::vector<std::string> bodies;
  std::size_t at = 0;
  // Scanning resumes at the closing tag; "</script" does not match "<script", so it moves on. An
  // unclosed tag or script stops the scan, and the bodies found so far are returned.
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    // The tag text runs up to, not including, '>'. It is cut from the original text, which is why
    // has_src ignores case.
    const std::string tag = html.substr(at, tag_end - at);
    const std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (!std::regex_search(tag, has_src)) {
      bodies.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    at = close;
  }
  return bodies;
}

std::string script_name(const std::string& key) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole key is taken.
  const std::string file = key.substr(key.rfind('/') + 1);
  // The shortest accepted name is one character, '-', eight hash characters and ".js": 13 in all.
  if (file.size() < 3 + kContentHashLength + 2 || !file.ends_with(".js")) return {};
  const std::size_t stem = file.size() - 3;  // without ".js"
  // For "desktop-a1B2c3D_.js" (19 characters), stem is 16 and dash is 7, where '-' stands, so the
  // name is "desktop".
  const std::size_t dash = stem - kContentHashLength - 1;
  if (file[dash] != '-') return {};
  for (std::size_t i = dash + 1; i < stem; ++i) {
    const unsigned char c = static_cast<unsigned char>(file[i]);
    // Hash characters may be letters, digits, '-' or '_', the URL-safe alphabet.
    if (!std::isalnum(c) && c != '-' && c != '_') return {};
  }
  return file.substr(0, dash);
}

Result<WebPage> read_page(const std::filesystem::path& dist, const Configuration& config) {
  try {
    if (!std::filesystem::is_directory(dist)) {
      throw Invalid("page: " + dist.string() + " is not a folder (build the web page first)");
    }
    WebPage page;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
      if (entry.is_directory()) continue;
      // Folders are skipped; anything else that is not a regular file fails the whole read.
      if (!entry.is_regular_file()) {
        throw Invalid("page: " + entry.path().string() + " is not a regular file");
      }
      // Keys use '/' on every platform: dist/assets/x.js becomes "/assets/x.js".
      const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
      page.files.push_back({key, content_type_for(key), read_file(entry.path())});
    }
    // std::string comparison gives byte order, as WebPage promises for files.
    std::sort(page.files.begin(), page.files.end(),
              [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
    std::set<std::string, std::less<>> keys;
    for (const PageFile& file : page.files) keys.insert(file.key);
    const auto has_key = [&](const std::string& key) { return keys.contains(key); };
    for (const Window& window : config.windows) {
      // Window URLs are relative to the page root, so "index.html" must exist as "/index.html".
      if (!has_key("/" + window.url)) {
        throw Invalid("page: window " + window.label + " shows " + window.url +
                      ", which the page does not have");
      }
    }
    for (const PageFile& file : page.files) {
      // Every ".js" file is hashed, whether or not any HTML document refers to it.
      if (file.key.ends_with(".js")) page.script_hashes.push_back(hash_source(file.bytes));
      if (!is_html(file.key)) continue;
      for (const std::string& target : local_references(file.bytes)) {
        if (!has_key(target)) {
          throw Invalid("page: " + file.key + " refers to " + target + ", which is missing");
        }
      }
      InlineScripts scripts{file.key, {}};
      for (const std::string& body : inline_script_bodies(file.bytes)) {
        scripts.hashes.push_back(hash_source(body));
      }
      // Each document's inline hashes are kept sorted, so the same page always gives the same
      // order.
      std::sort(scripts.hashes.begin(), scripts.hashes.end());
      page.inline_scripts.push_back(std::move(scripts));
    }
    std::sort(page.script_hashes.begin(), page.script_hashes.end());
    check_scripts(page, config.expected_scripts);
    return page;
  } catch (const Invalid& invalid) {
    return Failure{invalid.what()};
  } catch (const std::filesystem::filesystem_error& error) {
    return Failure{std::string("page: ") + error.what()};
  }
}

}  // namespace kelo::context_gen
