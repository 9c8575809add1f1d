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
  //
  // What callers rely on: a stored value that cannot be read (a damaged file) is found when the
  // store is opened or read, and reads as missing then; a value returned is whole, and looking
  // into it later never fails, from any thread. A store may make the elements of a large array
  // or dictionary only when they are first looked into: a read costs reading and checking the
  // store's bytes, and making values is paid for by the parts that are used.
  virtual Value objectForKey(std::string_view key) const = 0;
  // Stores the value under the key; a null value removes the key. A value that would not read
  // back equal (see isStorableValue in platform/storable_value.h) is refused: the result is
  // false and the key keeps what it held. Every store refuses exactly the same values.
  virtual bool setObject(const Value& value, std::string_view key) = 0;
  // Writes the store to disk; false when that failed (the values stay in memory and the next
  // call tries again).
  //
  // What callers rely on: when it has returned true, everything set before the call is on disk,
  // flushed to the storage device (the file and its directory entry), so that it survives a
  // crash or a power loss from then on; and every read of the store that begins after the
  // return, in this process or in another one, sees it (until a later save replaces a value).
  // A save is never seen in part: a reader, whenever it reads, finds the store as it was before
  // a save or as it is after it.
  //
  // Cost: linear in the size of the store; about that of writing its bytes once, atomically
  // (a temporary file flushed and renamed over the old one). Values that did not change since
  // this process last read or saved the store are not encoded again.
  virtual bool synchronize() = 0;
};

}  // namespace vantrel
