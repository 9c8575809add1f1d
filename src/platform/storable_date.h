#pragma once

#include <optional>

#include "platform/value.h"

namespace vantrel {

// Property lists count dates in seconds since 2001-01-01 (the platform's reference date).
inline constexpr double kReferenceDateSince1970 = 978307200;

// The seconds since the reference date that convert back to exactly this date
// (dateFromReferenceSeconds), or nothing when no such number exists (a date that is not finite,
// or close to 1970 with a fraction finer than the seconds since 2001 can hold).
std::optional<double> referenceSecondsOf(const Date& date);
Date dateFromReferenceSeconds(double seconds);

}  // namespace vantrel
