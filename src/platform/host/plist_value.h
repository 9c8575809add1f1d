#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// Conversions between Value and property-list bytes (Apple's binary format or XML), through
// libplist.

// The value of property-list bytes in either format. Nothing when the bytes are not a whole
// property list (truncated, damaged, another format).
std::optional<Value> valueFromPlistData(std::string_view bytes);

// The bytes of the value as a binary property list ("bplist00"). Nothing when the value cannot be
// written as a property list: a null, at the top or anywhere inside.
std::optional<std::string> binaryPlistData(const Value& value);

// Whether the value can be written as a property list (no null at the top or anywhere inside).
bool isPropertyListValue(const Value& value);

}  // namespace vantrel
