#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"

// Conversions of one JSON value to the type a command expects. A failure holds the reader's
// description of the value (not yet naming command or key); the argument reader wraps it.
namespace kelo::json_reader {

// A short account of a value for failure texts: the number itself, or its kind ("a string",
// "an object", ...). String contents are never echoed: they may be secrets.
std::string describe(const nlohmann::json& value);

// An integer from 0 to 4294967295. Fractions and exponent forms are refused even when their
// value is whole, as are negative numbers and strings of digits.
Result<std::uint32_t> as_u32(const nlohmann::json& value);

Result<std::string> as_string(const nlohmann::json& value);

Result<nlohmann::json> as_object(const nlohmann::json& value);

}  // namespace kelo::json_reader
