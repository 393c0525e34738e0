#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelo::net::test_support {

// The cases of a JSON Lines fixture next to this file; "//" lines are comments.
inline std::vector<nlohmann::json> read_fixture(const std::string& name) {
  std::ifstream in(std::string(KELO_NET_FIXTURE_DIR) + "/" + name);
  std::vector<nlohmann::json> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("//")) continue;
    cases.push_back(nlohmann::json::parse(line));
  }
  return cases;
}

}  // namespace kelo::net::test_support
