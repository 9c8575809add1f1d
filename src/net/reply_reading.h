#pragma once

#include <cstdint>

#include "platform/value.h"

namespace vantrel {

// The reading rules for the members of a server reply. An absent member reads as null.

// True for a JSON true and a non-zero number; for a string, when its first character after
// leading blanks, an optional sign and leading zeros is Y, y, T, t or a digit 1 to 9. False for
// everything else (null, false, 0, other strings, arrays, objects).
bool readBoolean(const Value& member);

// A number truncated toward zero to a signed 32-bit integer (true is 1, false 0): an integer
// keeps its low 32 bits, a real beyond the range reads as the nearest limit, NaN as 0. A string
// reads as its leading decimal digits after leading blanks and an optional sign (0 when there are
// none), at most the nearest limit. 0 for everything else.
std::int32_t readInteger(const Value& member);

}  // namespace vantrel
