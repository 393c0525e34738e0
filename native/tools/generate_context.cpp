// kelo-generate-context: checks native/config and the built page, and writes the generated
// sources of the application context. Run by the build before the host is compiled; any fault in
// the configuration or the page stops the build with one line on the standard error stream.
//
//   kelo-generate-context --config DIR --dist DIR --web-package FILE --out DIR
//       [--identifier ID] [--updater-endpoint URL] [--updater-pubkey BASE64]
//       [--updater-loopback-http 0|1] [--project-version V]
//       [--depfile FILE --depfile-target PATH] [--stamp FILE]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "context_gen/configuration.hpp"
#include "context_gen/emit.hpp"
#include "context_gen/invalid.hpp"
#include "context_gen/json_file.hpp"
#include "context_gen/web_page.hpp"

namespace fs = std::filesystem;
using namespace kelo::context_gen;

namespace {

// Rewrites a file only when its content changes, so that unchanged sources are not recompiled.
void write_if_changed(const fs::path& path, const std::string& content) {
  if (fs::exists(path)) {
    try {
      if (read_file(path) == content) return;
    } catch (const Invalid&) {
      // Unreadable: write it anew.
    }
  }
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw Invalid(temporary.string() + ": cannot be written");
  }
  fs::rename(temporary, path);
}

std::string depfile_path(const fs::path& path) {
  std::string escaped;
  for (const char c : path.generic_string()) {
    if (c == ' ' || c == '#' || c == '\\') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

// Every file the run read, so that the build runs it again when any of them changes, and the
// folders, so that added or removed files count too.
std::string depfile(const std::string& target, const std::vector<fs::path>& roots,
                    const fs::path& web_package) {
  std::string out = depfile_path(target) + ":";
  const auto add = [&](const fs::path& path) { out += " \\\n  " + depfile_path(path); };
  add(web_package);
  for (const fs::path& root : roots) {
    add(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  }
  return out + "\n";
}

int usage() {
  std::cerr << "usage: kelo-generate-context --config DIR --dist DIR --web-package FILE --out DIR"
               " [--identifier ID] [--updater-endpoint URL] [--updater-pubkey BASE64]"
               " [--updater-loopback-http 0|1] [--project-version V]"
               " [--depfile FILE --depfile-target PATH] [--stamp FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (!key.starts_with("--") || i + 1 >= argc) return usage();
    options[key.substr(2)] = argv[i + 1];
  }
  for (const char* required : {"config", "dist", "web-package", "out"}) {
    if (!options.contains(required)) return usage();
  }
  for (const auto& [key, value] : options) {
    static const std::vector<std::string> known = {"config",
                                                   "dist",
                                                   "web-package",
                                                   "out",
                                                   "identifier",
                                                   "updater-endpoint",
                                                   "updater-pubkey",
                                                   "project-version",
                                                   "updater-loopback-http",
                                                   "depfile",
                                                   "depfile-target",
                                                   "stamp"};
    if (std::find(known.begin(), known.end(), key) == known.end()) return usage();
  }

  const fs::path config_dir = options["config"];
  const fs::path dist = options["dist"];
  const fs::path web_package = options["web-package"];
  const fs::path out = fs::absolute(options["out"]);
  const std::string loopback = options["updater-loopback-http"];
  if (loopback != "" && loopback != "0" && loopback != "1") return usage();
  const Settings settings{options["identifier"], options["updater-endpoint"],
                          options["updater-pubkey"], options["project-version"], loopback == "1"};
  try {
    auto input = read_configuration(config_dir, web_package);
    if (!input) throw Invalid(input.failure());
    auto config = check_configuration(input.value(), settings);
    if (!config) throw Invalid(config.failure());
    auto page = read_page(dist, config.value());
    if (!page) throw Invalid(page.failure());
    const std::vector<CompressedFile> files = compress_page(page.value());
    const Outputs outputs = emit(config.value(), page.value(), files, out);

    fs::create_directories(out);
    write_if_changed(out / "context_tables.cpp", outputs.context_tables);
    write_if_changed(out / "asset_index.cpp", outputs.asset_index);
    write_if_changed(out / "assets.blob", outputs.asset_blob);
    write_if_changed(out / "window_icon.rgba", outputs.icon_rgba);
    write_if_changed(out / "assets.S", outputs.assembly);
    if (options.contains("depfile")) {
      write_if_changed(
          options["depfile"],
          depfile(options.contains("depfile-target") ? options["depfile-target"] : options["stamp"],
                  {config_dir, dist}, web_package));
    }
    if (options.contains("stamp")) {
      std::ofstream(options["stamp"], std::ios::trunc) << "generated\n";
    }
  } catch (const Invalid& invalid) {
    std::cerr << "kelo-generate-context: " << invalid.what() << "\n";
    return 1;
  } catch (const fs::filesystem_error& error) {
    std::cerr << "kelo-generate-context: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
