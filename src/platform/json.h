#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// JSON text of a value. Nothing when the value cannot be written as JSON: a date or data
// anywhere inside, or a real that is not finite. `pretty` writes one value per line, indented
// by two spaces.
std::optional<std::string> writeJson(const Value& value, bool pretty);

// The value of a JSON text in UTF-8. A JSON true or false stays a boolean, an integer that fits
// 64 bits stays an integer, other numbers are reals. Nothing when the text is not JSON, or, with
// `containersOnly`, when its top level is not an object or an array.
std::optional<Value> readJson(std::string_view text, bool containersOnly = true);

}  // namespace vantrel
