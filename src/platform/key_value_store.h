#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// A persistent store of property-list values by key (the platform's defaults domain).
// Safe for concurrent access from any thread.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // The value under the key, or null when none is stored.
  virtual Value objectForKey(std::string_view key) const = 0;
  // Stores the value under the key; a null value removes the key. A value that would not read
  // back equal (see isStorableValue in platform/storable_value.h) is refused: the result is
  // false and the key keeps what it held. Every store refuses exactly the same values.
  virtual bool setObject(const Value& value, std::string_view key) = 0;
  // Writes the store to disk; false when that failed (the values stay in memory). When it has
  // returned true, what was set before the call is on disk and a read of the store in another
  // process sees it.
  virtual bool synchronize() = 0;
};

}  // namespace vantrel
