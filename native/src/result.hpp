#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace kelo {

// The one failure text of an operation. Failures are values: nothing crosses the command bridge
// as an exception.
struct Failure {
  std::string text;

  friend bool operator==(const Failure&, const Failure&) = default;
};

// Either a value or a Failure. Reading the wrong side is a programming error and ends the process.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *std::get_if<0>(&checked(true)); }
  const T& value() const& { return *std::get_if<0>(&checked(true)); }
  T&& value() && { return std::move(*std::get_if<0>(&checked(true))); }

  const std::string& failure() const& { return std::get_if<1>(&checked(false))->text; }
  Failure take_failure() && { return std::move(*std::get_if<1>(&checked(false))); }

 private:
  std::variant<T, Failure>& checked(bool want_value) {
    if (ok() != want_value) misuse();
    return state_;
  }
  const std::variant<T, Failure>& checked(bool want_value) const {
    if (ok() != want_value) misuse();
    return state_;
  }
  [[noreturn]] static void misuse() {
    std::fputs("kelo: Result read on the wrong side\n", stderr);
    std::abort();
  }

  std::variant<T, Failure> state_;
};

}  // namespace kelo
