#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelo::net::test_support {

// A helper server as a child process: started with `argv`, it prints one line (JSON) once it
// listens, and is ended when this object goes.
class FixtureProcess {
 public:
  explicit FixtureProcess(const std::vector<std::string>& argv, bool reads_first_line = true);
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;
  ~FixtureProcess();

  const nlohmann::json& first_line() const { return first_line_; }

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  nlohmann::json first_line_;
};

// Waits (at most 5 s) until something accepts TCP connections on 127.0.0.1:port.
bool wait_for_port(unsigned port);

}  // namespace kelo::net::test_support
