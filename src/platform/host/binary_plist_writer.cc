/*
 * Turns a Value tree into the bytes of a binary property list in two passes. add() walks the tree
 * depth-first, numbers its objects and gathers the containers' references in one shared vector;
 * write() then emits the objects in number order and records where each one starts.
 * writeBinaryPlist() puts the header before them and the offset table and 32-byte trailer after.
 * Numbering has to finish first, because the width of a reference depends on how many objects
 * there are.
 */
#include "platform/host/binary_plist_writer.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "platform/host/binary_plist_reader.h"
#include "platform/storable_date.h"

namespace vantrel {

namespace {

void appendDouble(std::string& out, unsigned char marker, double value) {
  out += static_cast<char>(marker);
  appendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
}

}  // namespace

int byteWidthFor(std::uint64_t largest) {
  if (largest <= 0xFF) return 1;
  if (largest <= 0xFFFF) return 2;
  if (largest <= 0xFFFFFFFF) return 4;
  return 8;
}

void appendBigEndian(std::string& out, std::uint64_t value, int size) {
  // Starts at the top byte of the chosen size: 0x1234 in two bytes shifts by 8, then by 0, giving
  // 12 34. Bits above `size` bytes are dropped, so the caller picks a size that holds the value.
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

void appendMarker(std::string& out, unsigned kind, std::uint64_t count) {
  // A count of exactly 15 takes the long form too, since a low nibble of 0xF announces a separate
  // count. Kind 5 with 20 bytes gives 5F 10 14.
  if (count < 15) {
    out += static_cast<char>(kind << 4 | count);
    return;
  }
  out += static_cast<char>(kind << 4 | 0xF);
  const int size = byteWidthFor(count);
  // The integer's marker holds the base-2 logarithm of its size, so 1, 2, 4 and 8 bytes become 0,
  // 1, 2 and 3.
  out += static_cast<char>(0x10 | std::countr_zero(static_cast<unsigned>(size)));
  appendBigEndian(out, count, size);
}

// Equal texts share one object. An open-addressing table of object numbers plus one (0 is a free
// slot): no allocation per text, which a node-based map makes the largest cost of a big store.
// A longer text is an object of its own at every occurrence, so that no file refers to it so
// often that reading it costs many times its size.
std::size_t BinaryPlistObjects::addText(std::string_view text) {
  if (text.size() > kLongestSharedText) {
    objects_.push_back({nullptr, text, 0, 0});
    return objects_.size() - 1;
  }
  // Growing before the probe keeps the table at most half full, so the loop below always meets a
  // free slot or the text itself. It also allocates the table on first use, when its size is still
  // zero and no mask could be made from it.
  if (2 * (textCount_ + 1) > textTable_.size()) growTextTable();
  const std::size_t mask = textTable_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>()(text) & mask;; slot = (slot + 1) & mask) {
    const std::size_t entry = textTable_[slot];
    if (entry == 0) {
      textTable_[slot] = objects_.size() + 1;
      ++textCount_;
      objects_.push_back({nullptr, text, 0, 0});
      return objects_.size() - 1;
    }
    // Different texts can land on the same slot, so only a full comparison decides; a mismatch
    // moves on to the next slot.
    if (objects_[entry - 1].text == text) return entry - 1;
  }
}

void BinaryPlistObjects::growTextTable() {
  // The size starts at 1024 and doubles, staying a power of two, which masking with size - 1
  // relies on.
  std::vector<std::size_t> old(std::max<std::size_t>(1024, 2 * textTable_.size()), 0);
  old.swap(textTable_);
  const std::size_t mask = textTable_.size() - 1;
  for (std::size_t entry : old) {
    if (entry == 0) continue;
    // The old entries are all different texts, so each just takes the first free slot, with no
    // comparison.
    std::size_t slot = std::hash<std::string_view>()(objects_[entry - 1].text) & mask;
    while (textTable_[slot] != 0) slot = (slot + 1) & mask;
    textTable_[slot] = entry;
  }
}

std::size_t BinaryPlistObjects::add(const Value& value) {
  if (const std::optional<std::string_view> text = value.asString()) return addText(*text);
  const std::size_t index = objects_.size();
  // The object is added before its children, so the first value added to an empty collection gets
  // number 0, which the trailer names as the top object.
  objects_.push_back({&value, {}, 0, 0});
  if (const ValueArray* array = value.asArray()) {
    const std::size_t first = references_.size();
    // Reserves the whole run before recursing, so nested containers put theirs behind it and this
    // one stays contiguous. For ["a", ["a"]] the outer array is 0, "a" is 1 and the inner array is
    // 2, and `references_` ends as 1, 2, 1.
    references_.resize(first + array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      const std::size_t element = add((*array)[i]);
      references_[first + i] = element;
    }
    // Looked up by index again, because the recursion may have reallocated `objects_`.
    objects_[index].firstReference = first;
    objects_[index].referenceCount = array->size();
  } else if (const ValueDictionary* dictionary = value.asDictionary()) {
    // Keys first, then the values in the same order.
    const std::size_t count = dictionary->size();
    const std::size_t first = references_.size();
    references_.resize(first + 2 * count);
    std::size_t i = 0;
    for (const auto& [key, element] : *dictionary) {
      const std::size_t keyIndex = addText(key);
      references_[first + i] = keyIndex;
      const std::size_t elementIndex = add(element);
      references_[first + count + i] = elementIndex;
      ++i;
    }
    objects_[index].firstReference = first;
    // Counts keys and values together; writeObject() halves it for the marker, which counts
    // entries.
    objects_[index].referenceCount = 2 * count;
  }
  return index;
}

void BinaryPlistObjects::write(std::string& out, std::uint64_t firstNumber, int referenceSize,
                               std::vector<std::uint64_t>& positions) {
  positions.reserve(positions.size() + objects_.size());
  for (const Object& object : objects_) {
    // Positions count from the start of `out`, including what it already held: after the
    // eight-byte header the first object is at 8.
    positions.push_back(out.size());
    writeObject(out, object, firstNumber, referenceSize);
  }
}

void BinaryPlistObjects::writeObject(std::string& out, const Object& object,
                                     std::uint64_t firstNumber, int referenceSize) {
  auto appendReferences = [&] {
    for (std::size_t i = 0; i < object.referenceCount; ++i)
      appendBigEndian(out, references_[object.firstReference + i] + firstNumber, referenceSize);
  };
  if (!object.value) {
    const std::string_view text = object.text;
    // An empty text passes as ASCII and is written as the marker 0x50 alone.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      appendMarker(out, 0x5, text.size());
      out += text;
      return;
    }
    // UTF-16, big-endian; the text is valid UTF-8 (the caller checked the value).
    utf16_.clear();
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length, and the mask below strips its length bits. For C3 A9 the
      // length is 2, the lead leaves 3, and 3 << 6 | 0x29 is U+00E9.
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t code = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length; ++k) code = code << 6 | (text[i + k] & 0x3F);
      i += length;
      if (code >= 0x10000) {
        // Beyond 16 bits a character takes a surrogate pair: U+1F600 leaves 0xF600, which splits
        // into D83D DE00.
        code -= 0x10000;
        utf16_.push_back(static_cast<char16_t>(0xD800 | code >> 10));
        utf16_.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
      } else {
        utf16_.push_back(static_cast<char16_t>(code));
      }
    }
    // The count is in UTF-16 units, not bytes, and comes before the text, so the conversion has to
    // be complete by now.
    appendMarker(out, 0x6, utf16_.size());
    for (char16_t unit : utf16_) appendBigEndian(out, unit, 2);
    return;
  }
  const Value& value = *object.value;
  switch (value.type()) {
    case Value::Type::Boolean:
      out += static_cast<char>(value.boolValue() ? 0x09 : 0x08);
      break;
    case Value::Type::Integer: {
      const std::int64_t integer = value.integerValue();
      // Negative integers take all eight bytes, as the platform writes them.
      if (integer < 0) {
        out += static_cast<char>(0x13);
        appendBigEndian(out, static_cast<std::uint64_t>(integer), 8);
      } else {
        // 200 becomes 10 C8, and 300 becomes 11 01 2C.
        const int size = byteWidthFor(static_cast<std::uint64_t>(integer));
        out += static_cast<char>(0x10 | std::countr_zero(static_cast<unsigned>(size)));
        appendBigEndian(out, static_cast<std::uint64_t>(integer), size);
      }
      break;
    }
    case Value::Type::Real:
      appendDouble(out, 0x23, value.doubleValue());
      break;
    case Value::Type::Date:
      appendDouble(out, 0x33, referenceSecondsOf(*value.asDate()).value_or(0));
      break;
    case Value::Type::Data: {
      const Data& data = *value.asData();
      appendMarker(out, 0x4, data.size());
      out.append(reinterpret_cast<const char*>(data.data()), data.size());
      break;
    }
    case Value::Type::Array:
      appendMarker(out, 0xA, object.referenceCount);
      appendReferences();
      break;
    case Value::Type::Dictionary:
      appendMarker(out, 0xD, object.referenceCount / 2);
      appendReferences();
      break;
    // A string does not get here: add() stores its text with a null `value`, which is handled
    // above.
    case Value::Type::Null:
    case Value::Type::String:
      break;
  }
}

std::string writeBinaryPlist(const Value& value) {
  BinaryPlistObjects objects;
  objects.add(value);
  // Numbers start at 0, so 256 objects still fit one-byte references.
  const int referenceSize = byteWidthFor(objects.count() - 1);
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  objects.write(out, 0, referenceSize, offsets);
  const std::uint64_t tableOffset = out.size();
  // The table follows every object, so a width that holds its position holds each object's offset
  // as well.
  const int offsetSize = byteWidthFor(tableOffset);
  for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
  out.append(6, '\0');
  out += static_cast<char>(offsetSize);
  out += static_cast<char>(referenceSize);
  appendBigEndian(out, objects.count(), 8);
  appendBigEndian(out, 0, 8);  // the top object
  appendBigEndian(out, tableOffset, 8);
  return out;
}

}  // namespace vantrel
