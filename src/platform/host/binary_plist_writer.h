#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace vantrel {

// The bytes of a binary property list ("bplist00") of a value that isStorableValue accepts as the
// whole of a file (the caller checks). Equal strings of up to kLongestSharedText bytes, keys and
// values alike, are written once (see binary_plist_reader.h). Time and memory are linear in the
// size of the value: one pass numbers the objects, one writes them. Dates are written as the
// seconds since 2001-01-01 that read back as the same date (dateSinceReferenceDate). Pure, safe
// from any thread.
std::string writeBinaryPlist(const Value& value);

// The objects of a binary property list for one value or several, numbered in the order they are
// added, each text of up to kLongestSharedText bytes once. Holds pointers into the values added,
// which must outlive it. Not thread-safe.
class BinaryPlistObjects {
 public:
  // Adds a value's objects; the number of the value's own object.
  std::size_t add(const Value& value);
  // Adds a string object (a key or a string value); its number.
  std::size_t addText(std::string_view text);
  std::size_t count() const { return objects_.size(); }

  // Appends every object to `out`: a reference to the object numbered n here as the number
  // n + `firstNumber` in `referenceSize` bytes. Each object's position in `out` goes to
  // `positions`.
  void write(std::string& out, std::uint64_t firstNumber, int referenceSize,
             std::vector<std::uint64_t>& positions);

 private:
  struct Object {
    const Value* value = nullptr;  // null for a string
    std::string_view text;
    std::size_t firstReference = 0;  // containers: their references in `references_`
    std::size_t referenceCount = 0;
  };

  void growTextTable();
  void writeObject(std::string& out, const Object& object, std::uint64_t firstNumber,
                   int referenceSize);

  std::vector<Object> objects_;
  std::vector<std::size_t> references_;
  std::vector<std::size_t> textTable_;
  std::size_t textCount_ = 0;
  std::vector<char16_t> utf16_;
};

// The fewest bytes (1, 2, 4 or 8) that hold `largest`, as the format sizes references, offsets
// and integers.
int byteWidthFor(std::uint64_t largest);

// Appends `value` in `size` bytes, most significant first.
void appendBigEndian(std::string& out, std::uint64_t value, int size);

// Appends the marker of an object of `kind` (the high four bits) with a count (of bytes, units,
// elements or entries): in the low four bits, or 0xF followed by the count as an integer.
void appendMarker(std::string& out, unsigned kind, std::uint64_t count);

}  // namespace vantrel
