#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// Conversions between Value and property-list bytes (Apple's binary format or XML).

// The value of property-list bytes in either format. Nothing when the bytes are not a whole
// property list (truncated, damaged, another format), or when they hold what no store writes: a
// string or key with a NUL character or not valid UTF-8, or more than kMaxNestingLevels levels
// below the top. Binary property lists are read by readBinaryPlist (binary_plist_reader.h),
// in time and memory bounded by their size; XML ones through libplist.
// `layout`, when given, receives what readBinaryPlist gives of a binary file (and is left empty
// for XML).
struct BinaryPlistLayout;
std::optional<Value> valueFromPlistData(std::string_view bytes,
                                        BinaryPlistLayout* layout = nullptr);
// The same, for bytes that the value may keep instead of a copy (see readBinaryPlist).
std::optional<Value> valueFromPlistData(std::shared_ptr<const std::string> bytes,
                                        BinaryPlistLayout* layout = nullptr);

// The same, binary property lists included, through libplist: a second reader to compare with
// (tests, fuzzing). Files it would abort on (a NUL in a string or key) are nothing.
std::optional<Value> valueFromPlistDataByLibplist(std::string_view bytes);

// The bytes of the value as a binary property list ("bplist00"). Nothing when the value cannot be
// stored as the whole of a file (isStorableValue with kMaxNestingLevels + 1 levels).
std::optional<std::string> binaryPlistData(const Value& value);

}  // namespace vantrel
