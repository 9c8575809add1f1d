/*
 * Decides which values a store accepts by walking them recursively. The public checks share
 * isStorableText() for strings and keys, and storable() for everything else, stopping at the first
 * part that fails.
 */
#include "platform/storable_value.h"

#include <cmath>

#include "platform/storable_date.h"
#include "platform/utf8.h"

namespace vantrel {

namespace {

// `levelsLeft` counts the containers that may still be opened. With 1, an array of integers
// passes, but an array inside it arrives with 0 and fails; plain values pass even at 0.
bool storable(const Value& value, int levelsLeft) {
  switch (value.type()) {
    case Value::Type::Null:
      return false;
    case Value::Type::Real:
      // Only NaN is refused; infinities pass.
      return !std::isnan(value.doubleValue());
    case Value::Type::Date:
      return referenceSecondsOf(*value.asDate()).has_value();
    case Value::Type::String:
      return isStorableText(*value.asString());
    case Value::Type::Array:
      if (levelsLeft <= 0) return false;
      for (const Value& element : *value.asArray())
        if (!storable(element, levelsLeft - 1)) return false;
      return true;
    case Value::Type::Dictionary:
      if (levelsLeft <= 0) return false;
      for (const auto& [key, element] : *value.asDictionary())
        if (!isStorableText(key) || !storable(element, levelsLeft - 1)) return false;
      return true;
    case Value::Type::Boolean:
    case Value::Type::Integer:
    case Value::Type::Data:
      return true;
  }
  return false;
}

}  // namespace

bool isStorableText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

bool isStorableValue(const Value& value, int maxLevels) {
  return storable(value, maxLevels);
}

bool isStorableEntry(const Value& value, std::string_view key) {
  // Null is let through here only as the top value; inside a container storable() still refuses
  // it.
  return isStorableText(key) && (value.isNull() || isStorableValue(value));
}

}  // namespace vantrel
