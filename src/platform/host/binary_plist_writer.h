#pragma once

#include <string>

#include "platform/value.h"

namespace vantrel {

// The bytes of a binary property list ("bplist00") of a value that isStorableValue accepts as the
// whole of a file (the caller checks). Equal strings, keys and values alike, are written once.
// Time and memory are linear in the size of the value: one pass numbers the objects, one writes
// them. Dates are written as the seconds since 2001-01-01 that read back as the same date
// (dateSinceReferenceDate). Pure, safe from any thread.
std::string writeBinaryPlist(const Value& value);

}  // namespace vantrel
