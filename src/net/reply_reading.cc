/*
 * Reads loosely typed reply members as plain booleans and 32-bit integers, so that a constructor
 * can use the result in its initialiser list without a type check.
 */
#include "net/reply_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
}  // namespace

bool readBoolean(const Value& member) {
  // Value's lenient conversion is the platform's, which these rules are.
  return member.boolValue();
}

std::int32_t readInteger(const Value& member) {
  switch (member.type()) {
    case Value::Type::Boolean:
    case Value::Type::Integer:
      // The integer 4294967297 keeps its low 32 bits and reads as 1.
      return static_cast<std::int32_t>(member.integerValue());
    case Value::Type::Real: {
      const double real = member.doubleValue();
      // std::clamp passes NaN through, and converting NaN to an integer is undefined.
      if (std::isnan(real)) return 0;
      return static_cast<std::int32_t>(std::clamp(std::trunc(real), double{kMin}, double{kMax}));
    }
    case Value::Type::String:
      // Unlike an integer member, the string "4294967297" is limited to 2147483647.
      return static_cast<std::int32_t>(std::clamp(member.integerValue(), kMin, kMax));
    default:
      return 0;
  }
}

}  // namespace vantrel
