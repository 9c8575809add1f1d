#pragma once

#include "platform/value.h"

namespace vantrel {

// Whether a key-value store can keep the value so that it reads back equal, here and in another
// process: no null at the top or anywhere inside (property lists have none), every string and
// dictionary key valid UTF-8 without a NUL character, no real or date that is not a number (NaN
// never equals itself), no date that the seconds since 2001 of a property list cannot hold
// exactly (referenceSecondsOf in platform/storable_date.h), and at most `maxLevels` levels of
// arrays and dictionaries (kMaxNestingLevels for a value under a key; one more for the whole file
// of a store, whose top is a dictionary). Every store refuses exactly these values. Pure, safe from
// any thread.
bool isStorableValue(const Value& value, int maxLevels = kMaxNestingLevels);

// Whether a string or dictionary key can be stored: valid UTF-8 without a NUL character.
bool isStorableText(std::string_view text);

// Whether a store accepts setObject(value, key): a storable key, and a storable value or a null
// (which removes the key).
bool isStorableEntry(const Value& value, std::string_view key);

}  // namespace vantrel
