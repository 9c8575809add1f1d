#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// The value of a binary property list ("bplist00"), read straight into Values in one pass over
// its objects. Nothing when the bytes are not a whole binary property list (truncated, an offset
// or reference outside the file, an object that refers to itself through its elements, a kind of
// object that Values do not have: null, a set, a fill byte), or when they hold what no store
// writes: a string or key with a NUL character or not valid UTF-8 (UTF-16 strings included), a
// dictionary key that is not a string, or more than kMaxNestingLevels levels of arrays and
// dictionaries below the top.
//
// Bounded by the size of the bytes: an object referred to many times is read once (arrays,
// dictionaries and data are shared, not copied), and the text of strings read, counted once per
// reference, may not exceed kTextPerFileByte times the size plus kTextAllowance (the writer
// writes a text longer than kLongestSharedText once per occurrence, so what it writes always
// reads). Pure, safe from any thread.
std::optional<Value> readBinaryPlist(std::string_view bytes);

inline constexpr std::size_t kLongestSharedText = 64;
inline constexpr std::size_t kTextPerFileByte = kLongestSharedText;
inline constexpr std::size_t kTextAllowance = 1 << 20;

}  // namespace vantrel
