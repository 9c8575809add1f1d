#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/value.h"

namespace vantrel {

// Writes a dictionary as a binary property list again and again, as a store writes its file at
// every save: the encoded objects of each entry (its key and its value) are kept from one write
// to the next, and an entry whose value is the same one as before (the same shared array,
// dictionary or data; an equal scalar or string) is copied as it was, not encoded again. A small
// change to a large store therefore costs about copying the file's bytes.
//
// The file holds the top dictionary as object 0, then the objects of each entry in turn. An
// entry's bytes hold the numbers of its objects, so they are kept only while every entry before
// it keeps its objects: an entry encoded again goes to the end, behind the entries that stayed,
// where the next change to it disturbs no other entry. Equal texts are shared only within an
// entry. The top's keys are in this file order, not sorted (readers do not mind).
//
// Memory: the kept bytes are about the size of the file; the values they were encoded from stay
// alive with them (the store holds the same values). Not thread-safe.
class DictionaryPlistWriter {
 public:
  // The file for `top`: pieces to write one after the other, valid until the next call or
  // clear(). Nothing when an entry cannot be stored as it would read back equal (isStorableEntry
  // of a value that is not null); what was kept stays.
  std::optional<std::vector<std::string_view>> write(const Dictionary& top);

  // Takes the entries of a file just read (`file`, `layout` and `top` from readBinaryPlist) as
  // kept, when they lie as this writer lays out its files (each entry's objects together after
  // the top dictionary, referring only to each other), so that the first write after a read also
  // encodes only what changed; otherwise forgets what was kept. The kept bytes are views into
  // `file`, which stays alive while any of them is kept.
  void adopt(std::shared_ptr<const std::string> file, const BinaryPlistLayout& layout,
             const Dictionary& top);

  // Forgets what was kept (and lets go of the values).
  void clear();

 private:
  struct Entry {
    std::string key;
    Value value;
    std::uint64_t firstNumber = 0;  // of its first object, the key
    std::uint64_t objectCount = 0;
    std::uint64_t valueNumber = 0;
    // Its objects' bytes, and its part of the offset table: the objects' positions in the file
    // when `objects` begins at `position`, in `offsetSize` bytes each. Views into the storage.
    std::string_view objects, offsets;
    std::shared_ptr<const std::string> objectStorage, offsetStorage;
    std::uint64_t position = 0;
    int offsetSize = 0;
    // Of an entry just encoded, until `offsets` is written: its objects' positions in `objects`.
    std::vector<std::uint64_t> positions;
  };

  // The entries as the next file orders them: indices of kept entries (at most all of them when
  // `keep`, none otherwise), then the entries to encode.
  struct Layout {
    std::vector<std::size_t> kept;
    std::vector<const Dictionary::value_type*> encoded;
  };
  Layout layoutFor(const Dictionary& top, bool keep) const;
  // Writes the entry's part of the offset table for its objects at `position`.
  static void placeOffsets(Entry& entry, std::uint64_t position, int offsetSize);

  std::vector<Entry> entries_;  // in file order
  int referenceSize_ = 0;
  std::string head_;     // the header and the top dictionary
  std::string offsets_;  // the top dictionary's offset
  std::string trailer_;
};

}  // namespace vantrel
