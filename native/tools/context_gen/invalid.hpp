#pragma once

#include <stdexcept>
#include <string>

namespace kelo::context_gen {

// A configuration or page that must not be built. Thrown inside the generator only; its public
// functions turn it into a Failure.
class Invalid : public std::runtime_error {
 public:
  explicit Invalid(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace kelo::context_gen
