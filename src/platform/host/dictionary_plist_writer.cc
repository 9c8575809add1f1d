/*
 * Builds a binary property list out of per-entry pieces and re-encodes only those whose value or
 * object numbers changed. A write first lets layoutFor split the entries into a kept run and a
 * list to encode, then settles the reference width, encodes, and rebuilds the head, offsets and
 * trailer around the pieces. The entries left in entries_ and their width in referenceSize_ are
 * what the next write compares against; adopt fills the same two from a file that was read. The
 * returned pieces are views into this state.
 */
#include "platform/host/dictionary_plist_writer.h"

#include <bit>
#include <memory>
#include <set>

#include "platform/host/binary_plist_writer.h"
#include "platform/storable_value.h"

namespace vantrel {

namespace {

// Whether two values are the same one: the same shared container or data, or equal scalars and
// strings written as the same bytes (0.0 and -0.0 are equal but not the same).
bool sameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Array:
      return a.asArray() == b.asArray();
    case Value::Type::Dictionary:
      return a.asDictionary() == b.asDictionary();
    case Value::Type::Data:
      return a.asData() == b.asData();
    case Value::Type::Real:
      // Compares bits, so a NaN matches an identical NaN and its entry can be kept, while 0.0 and
      // -0.0 differ.
      return std::bit_cast<std::uint64_t>(a.doubleValue()) ==
             std::bit_cast<std::uint64_t>(b.doubleValue());
    case Value::Type::Date:
      return std::bit_cast<std::uint64_t>(a.asDate()->secondsSince1970) ==
             std::bit_cast<std::uint64_t>(b.asDate()->secondsSince1970);
    default:
      return a == b;
  }
}

std::uint64_t bigEndianAt(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
  // higher bits.
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

void DictionaryPlistWriter::clear() {
  entries_.clear();
  referenceSize_ = 0;
}

void DictionaryPlistWriter::adopt(std::shared_ptr<const std::string> file,
                                  const BinaryPlistLayout& layout, const Dictionary& top) {
  // Clearing first means that each early return below leaves nothing kept, so the next write
  // encodes everything.
  clear();
  const std::string_view bytes = *file;
  const int offsetSize = layout.offsetSize;
  const int referenceSize = layout.referenceSize;
  auto offsetOf = [&](std::uint64_t number) {
    return bigEndianAt(bytes, layout.tableOffset + number * offsetSize, offsetSize);
  };
  // The top dictionary first, right after the header, then the entries' objects in turn, each
  // entry's numbers and bytes following the one before, up to the offset table.
  const std::size_t count = layout.entries.size();
  std::string head;
  appendMarker(head, 0xD, count);
  // A count that differs from top.size() means the file's keys do not map one to one onto the
  // dictionary. The reference width must also be enough for the highest object number, since later
  // writes go on using it.
  if (layout.topNumber != 0 || offsetOf(0) != 8 || count != top.size() ||
      referenceSize < byteWidthFor(layout.objectCount - 1))
    return;
  std::uint64_t number = 1;
  // The header, the marker, then one key and one value reference per entry. With 3 entries, a
  // one-byte marker and one-byte references, the first entry starts at 8 + 1 + 6 = 15.
  std::uint64_t position = 8 + head.size() + 2 * count * referenceSize;
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const BinaryPlistLayout::Entry& read = layout.entries[i];
    auto value = top.find(read.key);
    // An entry can be kept only if its numbers start right where the previous entry's ended, its
    // key comes first and its bytes leave no gap.
    if (value == top.end() || read.lowestNumber != number || read.keyNumber != number ||
        read.highestNumber < number || offsetOf(number) != position)
      return;
    const std::uint64_t next = read.highestNumber + 1;
    // The entry's bytes run up to the first object of the next entry, or to the offset table after
    // the last one.
    const std::uint64_t end = next < layout.objectCount ? offsetOf(next) : layout.tableOffset;
    for (std::uint64_t n = number; n < next; ++n) {
      const std::uint64_t at = offsetOf(n);
      // An object outside this range would not move along with the entry's bytes when they are
      // copied elsewhere.
      if (at < position || at >= end) return;
    }
    Entry entry;
    entry.key = read.key;
    entry.value = value->second;
    entry.firstNumber = number;
    entry.objectCount = next - number;
    entry.valueNumber = read.valueNumber;
    entry.objects = bytes.substr(position, end - position);
    entry.offsets =
        bytes.substr(layout.tableOffset + number * offsetSize, entry.objectCount * offsetSize);
    entry.objectStorage = file;
    entry.offsetStorage = file;
    entry.position = position;
    entry.offsetSize = offsetSize;
    entries.push_back(std::move(entry));
    number = next;
    position = end;
  }
  // Objects or bytes left over belong to no entry and would be lost in the next write, so such a
  // file is not adopted.
  if (number != layout.objectCount || position != layout.tableOffset) return;
  entries_ = std::move(entries);
  referenceSize_ = referenceSize;
}

DictionaryPlistWriter::Layout DictionaryPlistWriter::layoutFor(const Dictionary& top,
                                                               bool keep) const {
  Layout layout;
  // Views of the keys in entries_, which stays unchanged during this call.
  std::set<std::string_view> placed;
  std::vector<const Dictionary::value_type*> changed;
  std::uint64_t number = 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    auto it = top.find(entry.key);
    if (it == top.end()) continue;
    placed.insert(entry.key);
    const bool same = sameValue(entry.value, it->second);
    // The numbers inside an entry's bytes hold only if it starts at the same number as before. Say
    // three entries of 2 objects start at 1, 3 and 5 and the second changes: the first is kept,
    // number stays at 3, and the third no longer matches its 5. The kept entries are therefore
    // always an unbroken run from the front.
    if (keep && same && entry.firstNumber == number) {
      layout.kept.push_back(i);
      number += entry.objectCount;
    } else if (same) {
      layout.encoded.push_back(&*it);  // moved by a change before it: keeps its place in line
    } else {
      changed.push_back(&*it);
    }
  }
  // Changed entries go behind the unchanged ones that had to move. In the example above the order
  // becomes first, third, second, so another change to the second lets both others be kept.
  layout.encoded.insert(layout.encoded.end(), changed.begin(), changed.end());
  for (const auto& entry : top)
    if (!placed.contains(entry.first)) layout.encoded.push_back(&entry);
  return layout;
}

void DictionaryPlistWriter::placeOffsets(Entry& entry, std::uint64_t position, int offsetSize) {
  // Table bytes that already fit are reused. A freshly encoded entry still has its positions and
  // must be written out.
  if (entry.positions.empty() && entry.position == position && entry.offsetSize == offsetSize)
    return;
  std::string offsets;
  offsets.reserve(entry.objectCount * offsetSize);
  if (!entry.positions.empty()) {
    for (std::uint64_t at : entry.positions) appendBigEndian(offsets, position + at, offsetSize);
    // Empty positions mark the entry as placed; later moves start from its offsets instead.
    entry.positions = {};
  } else {
    for (std::uint64_t i = 0; i < entry.objectCount; ++i) {
      const std::uint64_t at = bigEndianAt(entry.offsets, i * entry.offsetSize, entry.offsetSize);
      // Shifts each offset by as much as the entry moved: from 100 to 90, an object at 104 lands
      // at 94.
      appendBigEndian(offsets, at - entry.position + position, offsetSize);
    }
  }
  // The string lives on the heap behind a shared pointer, so the view stays valid when the Entry
  // itself is moved.
  entry.offsetStorage = std::make_shared<const std::string>(std::move(offsets));
  entry.offsets = *entry.offsetStorage;
  entry.position = position;
  entry.offsetSize = offsetSize;
}

std::optional<std::vector<std::string_view>> DictionaryPlistWriter::write(const Dictionary& top) {
  // Number the objects of what is encoded again, to learn how many bytes a reference takes. When
  // that grows, the kept entries' references are too narrow: everything is encoded again.
  Layout layout = layoutFor(top, true);
  // Kept entries were checked when they were encoded; every other one may come encoded again.
  for (const auto* entry : layout.encoded)
    if (entry->second.isNull() || !isStorableEntry(entry->second, entry->first))
      return std::nullopt;
  std::vector<BinaryPlistObjects> objects;
  std::vector<std::size_t> valueIndices;
  std::uint64_t objectCount = 1;
  int referenceSize = 0;
  // The second pass runs only when the kept references prove too narrow. It keeps nothing, so it
  // always ends at the first break.
  for (bool keep : {true, false}) {
    if (!keep) layout = layoutFor(top, false);
    objects.assign(layout.encoded.size(), BinaryPlistObjects());
    valueIndices.clear();
    objectCount = 1;
    for (std::size_t k : layout.kept) objectCount += entries_[k].objectCount;
    for (std::size_t i = 0; i < layout.encoded.size(); ++i) {
      objects[i].addText(layout.encoded[i]->first);
      valueIndices.push_back(objects[i].add(layout.encoded[i]->second));
      objectCount += objects[i].count();
    }
    // Numbers start at 0, so the highest is one less than the count: 256 objects still fit
    // one-byte references, 257 do not.
    referenceSize = byteWidthFor(objectCount - 1);
    if (layout.kept.empty()) break;
    if (referenceSize <= referenceSize_) {
      // A file has a single reference width, so new entries take the kept ones' width even if a
      // smaller one would do.
      referenceSize = referenceSize_;
      break;
    }
  }

  std::vector<Entry> entries;
  entries.reserve(layout.kept.size() + layout.encoded.size());
  std::uint64_t number = 1;
  for (std::size_t k : layout.kept) {
    number += entries_[k].objectCount;
    // Moves the kept entries out of entries_. The layout's pointers lead into `top`, so they
    // remain valid.
    entries.push_back(std::move(entries_[k]));
  }
  for (std::size_t i = 0; i < layout.encoded.size(); ++i) {
    Entry entry;
    entry.key = layout.encoded[i]->first;
    entry.value = layout.encoded[i]->second;
    entry.firstNumber = number;
    entry.objectCount = objects[i].count();
    entry.valueNumber = number + valueIndices[i];
    std::string bytes;
    // Fills positions relative to the start of these bytes; placeOffsets adds the place in the
    // file once that is known.
    objects[i].write(bytes, number, referenceSize, entry.positions);
    entry.objectStorage = std::make_shared<const std::string>(std::move(bytes));
    entry.objects = *entry.objectStorage;
    number += entry.objectCount;
    entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
  referenceSize_ = referenceSize;

  head_ = "bplist00";
  appendMarker(head_, 0xD, entries_.size());
  // All key references come first, then all value references in the same entry order, which is how
  // a reader pairs them.
  for (const Entry& entry : entries_) appendBigEndian(head_, entry.firstNumber, referenceSize);
  for (const Entry& entry : entries_) appendBigEndian(head_, entry.valueNumber, referenceSize);
  std::uint64_t tableOffset = head_.size();
  for (const Entry& entry : entries_) tableOffset += entry.objects.size();
  // Objects all lie before the table, so a width that holds the table's own offset holds each of
  // theirs.
  const int offsetSize = byteWidthFor(tableOffset);
  offsets_.clear();
  appendBigEndian(offsets_, 8, offsetSize);  // the top dictionary, right after the header
  std::uint64_t position = head_.size();
  for (Entry& entry : entries_) {
    // A kept entry may move too: one more entry lengthens the head by at least two references.
    placeOffsets(entry, position, offsetSize);
    position += entry.objects.size();
  }
  // The trailer is 32 bytes: 6 zeros, the two widths, then three 8-byte numbers.
  trailer_.assign(6, '\0');
  trailer_ += static_cast<char>(offsetSize);
  trailer_ += static_cast<char>(referenceSize);
  appendBigEndian(trailer_, objectCount, 8);
  appendBigEndian(trailer_, 0, 8);  // the top object
  appendBigEndian(trailer_, tableOffset, 8);

  std::vector<std::string_view> pieces;
  pieces.reserve(2 * entries_.size() + 3);
  pieces.push_back(head_);
  for (const Entry& entry : entries_) pieces.push_back(entry.objects);
  pieces.push_back(offsets_);
  // The table is indexed by object number, so these parts must follow the order in which the
  // entries were numbered.
  for (const Entry& entry : entries_) pieces.push_back(entry.offsets);
  pieces.push_back(trailer_);
  return pieces;
}

}  // namespace vantrel
