#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
//
// `layout`, when given and the top is a dictionary, receives where its entries lie among the
// file's objects (for DictionaryPlistWriter::adopt).
//
// A file laid out as our writers lay out theirs (binary_plist_tree.h) is checked whole here (one
// of two megabytes or more by several threads, each taking a part of its objects, joined
// before it returns), but its arrays and dictionaries are made when first asked for (from
// any thread), and its strings refer to its characters where they lie: the value keeps a copy of
// the bytes, or the bytes themselves when given as shared.
struct BinaryPlistLayout;
std::optional<Value> readBinaryPlist(std::string_view bytes, BinaryPlistLayout* layout = nullptr);
std::optional<Value> readBinaryPlist(std::shared_ptr<const std::string> bytes,
                                     BinaryPlistLayout* layout = nullptr);

// The objects of a binary property list with a dictionary at the top, and the objects that each
// of its entries takes: the numbers of all that reading the entry's key and value came to.
struct BinaryPlistLayout {
  struct Entry {
    std::string key;
    std::uint64_t keyNumber = 0, valueNumber = 0;
    std::uint64_t lowestNumber = 0, highestNumber = 0;  // of the objects read for the entry
  };
  std::vector<Entry> entries;  // in the order of the top dictionary's references
  std::uint64_t topNumber = 0, objectCount = 0, tableOffset = 0;
  int offsetSize = 0, referenceSize = 0;
};

inline constexpr std::size_t kLongestSharedText = 64;
inline constexpr std::size_t kTextPerFileByte = kLongestSharedText;
inline constexpr std::size_t kTextAllowance = 1 << 20;

}  // namespace vantrel
