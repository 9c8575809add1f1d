#include "platform/host/binary_plist_tree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/host/binary_plist_tree_check.h"

namespace vantrel {

namespace {

using binary_plist_detail::kAsciiMarker;
using binary_plist_detail::kContainerMarker;
using binary_plist_detail::kDataMarker;
using binary_plist_detail::kKeyedMarker;
using binary_plist_detail::kMarkerKinds;
using binary_plist_detail::kUtf16Marker;
using value_detail::Arena;

// What the check notes of each object, in one word:
// - of an object not checked yet (numbered after the one being checked), how the objects checked
//   so far refer to it: the place of a reference in the low 32 bits (which counts only where
//   there is one), the count of references above them, and kAsKey when one of them is as a
//   dictionary's key;
// - of an object checked, its kind in the top bits, with the length of text as UTF-8 in the low
//   32 bits, or kReferred on data that something refers to.
enum Kind : std::uint64_t { kScalar, kText, kData, kArray, kDictionary };
constexpr unsigned kKindShift = 61;
constexpr std::uint64_t kAsKey = std::uint64_t{1} << 60;
constexpr unsigned kReferencesShift = 32;
constexpr std::uint64_t kMostReferences = (std::uint64_t{1} << 28) - 1;
constexpr std::uint64_t kPlaceMask = 0xFFFFFFFF;
constexpr std::uint64_t kOneReference = std::uint64_t{1} << kReferencesShift;
constexpr std::uint64_t kReferencesMask = kMostReferences << kReferencesShift;
// Of an object not checked yet: referred to more than once, or as a key.
constexpr std::uint64_t kTwiceOrAsKey = (kReferencesMask & ~kOneReference) | kAsKey;
constexpr std::uint64_t kReferred = std::uint64_t{1} << 32;  // of checked data

// The place of an array or dictionary: its depth below the top, plus one, in the low bits, and
// the top's entry it lies in (or kNoEntry) above them.
constexpr unsigned kDepthBits = 10;
constexpr std::uint32_t kDepthMask = (std::uint32_t{1} << kDepthBits) - 1;
constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max() >> kDepthBits;
static_assert(kMaxNestingLevels + 2 <= kDepthMask);

std::uint32_t placeOf(std::uint32_t depth, std::uint32_t entry) {
  return (depth + 1) | entry << kDepthBits;
}

// Objects lie after the header ("bplist00").
constexpr std::size_t kHeaderSize = 8;

class TreeCheck {
 public:
  TreeCheck(const PlistObjectTable& table, BinaryPlistLayout* layout)
      : table_(table),
        layout_(layout),
        data_(table.data()),
        count_(table.objectCount()),
        textBudget_(textBudgetOf(table.size())) {}

  bool run() {
    slots_.resize(static_cast<std::size_t>(count_));
    if (layout_) startLayout(table_, *layout_);
    const bool whole = withOffsetWidth();
    noteLying();
    const std::uint64_t top = slots_[table_.top()] >> kKindShift;
    return whole && (top == kArray || top == kDictionary);
  }

 private:
  // The widths that files take (up to 255, 65,535 or 2^32 - 1 objects and bytes, and 8) known
  // when compiled, chosen once for the file; 0 for any other.
  bool withOffsetWidth() {
    switch (table_.offsetSize()) {
      case 1:
        return withReferenceWidth<1>();
      case 2:
        return withReferenceWidth<2>();
      case 4:
        return withReferenceWidth<4>();
      case 8:
        return withReferenceWidth<8>();
      default:
        return withReferenceWidth<0>();
    }
  }
  template <std::size_t kOffsetWidth>
  bool withReferenceWidth() {
    switch (table_.referenceSize()) {
      case 1:
        return checkObjects<kOffsetWidth, 1>();
      case 2:
        return checkObjects<kOffsetWidth, 2>();
      case 4:
        return checkObjects<kOffsetWidth, 4>();
      case 8:
        return checkObjects<kOffsetWidth, 8>();
      default:
        return checkObjects<kOffsetWidth, 0>();
    }
  }

  // What stays the same from object to object, in locals: as members, every store to a slot
  // (a word like them) would have them read again.
  struct Objects {
    const unsigned char* data;
    const unsigned char* offsets;  // the offset table
    std::size_t end;               // of the objects: where the offset table begins
    std::uint64_t count;
    std::uint64_t top;
    std::uint64_t* slots;
  };

  template <std::size_t kOffsetWidth, std::size_t kWidth>
  bool checkObjects() {
    const Objects objects{
        data_,        data_ + table_.objectsEnd(), table_.objectsEnd(), count_, table_.top(),
        slots_.data()};
    for (std::uint64_t i = 0; i < objects.count; ++i)
      if (!checkObject<kOffsetWidth, kWidth>(objects, i)) return false;
    return true;
  }

  // The position of object `i`, or 0 outside the objects (as PlistObjectTable::offsetOf).
  template <std::size_t kOffsetWidth>
  [[gnu::always_inline]] std::size_t offsetOf(const Objects& objects, std::uint64_t i) const {
    std::uint64_t at = 0;
    if constexpr (kOffsetWidth == 0) {
      at = table_.number(objects.end + static_cast<std::size_t>(i) * table_.offsetSize(),
                         table_.offsetSize());
    } else {
      at = PlistObjectTable::bigEndianAt<kOffsetWidth>(objects.offsets +
                                                       static_cast<std::size_t>(i) * kOffsetWidth);
    }
    // One comparison for both bounds: below the header wraps around.
    return at - kHeaderSize < objects.end - kHeaderSize ? static_cast<std::size_t>(at) : 0;
  }

  // The count of the marker at `at`, as PlistObjectTable::count, with `at` past it.
  [[gnu::always_inline]] static bool countAt(const Objects& objects, std::size_t& at,
                                             std::uint64_t& result) {
    result = objects.data[at] & 0xF;
    ++at;
    if (result != 0xF) [[likely]]
      return true;
    if (at >= objects.end || (objects.data[at] >> 4) != 0x1) return false;
    const std::size_t width = std::size_t{1} << (objects.data[at] & 0xF);
    if (width > 8 || width > objects.end - at - 1) return false;
    result = PlistObjectTable::bigEndianAt<8>(objects.data + at + 1) >> (64 - 8 * width);
    at += 1 + width;
    return true;
  }

  [[gnu::always_inline]] static bool fits(const Objects& objects, std::size_t at,
                                          std::uint64_t items, std::size_t itemSize) {
    const std::size_t room = objects.end - at;
    return items <= room && items * itemSize <= room;
  }

  // The object itself: whole, of a kind Values have, its text valid, referred to as its kind
  // allows; and what it refers to.
  template <std::size_t kOffsetWidth, std::size_t kWidth>
  [[gnu::always_inline]] bool checkObject(const Objects& objects, std::uint64_t i) {
    std::uint64_t* const slots = objects.slots;
    const std::uint64_t referred = slots[i];
    const std::uint64_t references = referred >> kReferencesShift & kMostReferences;
    std::size_t at = offsetOf<kOffsetWidth>(objects, i);
    if (at == 0) return false;
    const unsigned kind = kMarkerKinds.of[objects.data[at]];
    std::uint64_t length = 0;
    if (kind & kContainerMarker) {
      if (kind & kKeyedMarker) return checkContainer<kWidth, true>(objects, i, at, referred);
      return checkContainer<kWidth, false>(objects, i, at, referred);
    }
    if (kind & kAsciiMarker) {
      if (!countAt(objects, at, length) || !fits(objects, at, length, 1)) return false;
      if (!table_.isPlainAscii(at, length) &&
          !isStorableText(
              {reinterpret_cast<const char*>(objects.data + at), static_cast<std::size_t>(length)}))
        return false;
      return noteText(objects, i, length, references);
    }
    if (kind & kUtf16Marker) {
      std::uint64_t units = 0;
      if (!countAt(objects, at, units) || !fits(objects, at, units, 2) ||
          !table_.utf16Utf8Length(at, units, length))
        return false;
      return noteText(objects, i, length, references);
    }
    if (kind & kDataMarker) {
      if (references > 1 || (referred & kAsKey) || !countAt(objects, at, length) ||
          !fits(objects, at, length, 1))
        return false;
      slots[i] = std::uint64_t{kData} << kKindShift | references << kReferencesShift;
      return true;
    }
    if ((referred & kAsKey) || !table_.isScalarAt(at)) return false;
    slots[i] = std::uint64_t{kScalar} << kKindShift;
    return true;
  }

  // Text of `length` bytes as UTF-8, counted once for each of its `references`.
  [[gnu::always_inline]] bool noteText(const Objects& objects, std::uint64_t i,
                                       std::uint64_t length, std::uint64_t references) {
    if (length > std::numeric_limits<std::uint32_t>::max() || length * references > textBudget_)
      return false;
    textBudget_ -= length * references;
    objects.slots[i] = std::uint64_t{kText} << kKindShift | length;
    return true;
  }

  // Array or dictionary (kKeyed) `i` at `at`, `referred` its slot. What it refers to: objects there
  // are; of those checked, text (and its length counted), data not referred to before, no array or
  // dictionary; of the others, how they are referred to.
  template <std::size_t kWidth, bool kKeyed>
  [[gnu::always_inline]] bool checkContainer(const Objects& objects, std::uint64_t i,
                                             std::size_t at, std::uint64_t referred) {
    const std::uint64_t references = referred >> kReferencesShift & kMostReferences;
    // Referred to once at most, the top not at all: a container that nothing refers to stands
    // for itself, at the top's depth.
    if ((referred & kTwiceOrAsKey) || (i == objects.top && references != 0)) return false;
    std::uint64_t length = 0;
    if (!countAt(objects, at, length)) return false;
    // Counted in 64 bits, the text of one container's references cannot overflow.
    if (length > std::numeric_limits<std::uint32_t>::max() / 2 ||
        !fits(objects, at, kKeyed ? 2 * length : length, referenceBytes<kWidth>()))
      return false;
    objects.slots[i] = std::uint64_t{kKeyed ? kDictionary : kArray} << kKindShift;
    if (kKeyed && i == objects.top && layout_)
      return checkTopReferences<kWidth>(objects, i, at, length);
    const auto place =
        references == 0 ? placeOf(0, kNoEntry) : static_cast<std::uint32_t>(referred & kPlaceMask);
    const std::uint32_t depth = (place & kDepthMask) - 1;
    const std::uint32_t entry = place >> kDepthBits;
    if (depth > kMaxNestingLevels) return false;
    const std::uint32_t childPlace = placeOf(depth + 1, entry);
    References found;
    if constexpr (kKeyed) {
      // A key and its value at a time: one loop, whose end is mispredicted once.
      const std::size_t values = at + length * referenceBytes<kWidth>();
      for (std::uint64_t k = 0; k < length; ++k)
        if (!checkReference<true>(objects, i, referenceAt<kWidth>(objects, at, k),
                                  childPlace | kAsKey, found) ||
            !checkReference<false>(objects, i, referenceAt<kWidth>(objects, values, k), childPlace,
                                   found))
          return false;
    } else {
      for (std::uint64_t k = 0; k < length; ++k)
        if (!checkReference<false>(objects, i, referenceAt<kWidth>(objects, at, k), childPlace,
                                   found))
          return false;
    }
    if (found.text > textBudget_) return false;
    textBudget_ -= found.text;
    if (entry != kNoEntry) {
      if (entry != lying_) {
        noteLying();
        lying_ = entry;
      }
      lyingLowest_ = std::min(lyingLowest_, found.lowest);
      lyingHighest_ = std::max(lyingHighest_, found.highest);
    }
    return true;
  }

  // What a container's references came to: the text they refer to, and the lowest and highest
  // numbers among them (for the top's entry it lies in).
  struct References {
    std::uint64_t text = 0;
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(), highest = 0;
  };

  template <std::size_t kWidth>
  std::size_t referenceBytes() const {
    return kWidth == 0 ? table_.referenceSize() : kWidth;
  }

  // Reference `r` of container `i`, a key (kKey) or a value or element: to an object there is;
  // when checked, to text (its length counted) or to data not referred to before, no array or
  // dictionary; when not, noted with `reference`: the place of the container's elements, and
  // kAsKey for a key.
  template <bool kKey>
  [[gnu::always_inline]] static bool checkReference(const Objects& objects, std::uint64_t i,
                                                    std::uint64_t r, std::uint64_t reference,
                                                    References& found) {
    if (r >= objects.count) return false;
    found.lowest = std::min(found.lowest, r);
    found.highest = std::max(found.highest, r);
    std::uint64_t* const slots = objects.slots;
    const std::uint64_t slot = slots[r];
    // Container i itself is checked (and a container): referring to itself is damage.
    if (r <= i) {
      const std::uint64_t kind = slot >> kKindShift;
      if (kind == kText) {
        found.text += slot & kPlaceMask;
      } else if (kKey || kind != kData || (slot & kReferred)) {
        return false;  // a key that is no text, a container or data referred to again
      } else {
        slots[r] = slot | kReferred;
      }
    } else {
      // One more reference. Its place counts only where it is the only one, which is all an
      // array, dictionary or data may have: where there are more, their places are mixed.
      if ((slot & kReferencesMask) == kReferencesMask) return false;
      slots[r] = (slot + kOneReference) | reference;
    }
    return true;
  }

  // What the top dictionary refers to, as checkContainer takes them, each entry going to the
  // layout as its key and value come.
  template <std::size_t kWidth>
  bool checkTopReferences(const Objects& objects, std::uint64_t i, std::size_t at,
                          std::uint64_t length) {
    if (length >= kNoEntry) return false;
    layout_->entries.reserve(static_cast<std::size_t>(length));
    References found;
    for (std::uint64_t k = 0; k < 2 * length; ++k) {
      const std::uint64_t r = referenceAt<kWidth>(objects, at, k);
      // A value's containers lie in the entry it is the value of.
      const std::uint32_t childAt = placeOf(1, static_cast<std::uint32_t>(k - length));
      const bool checked = k < length ? checkReference<true>(objects, i, r, childAt | kAsKey, found)
                                      : checkReference<false>(objects, i, r, childAt, found);
      if (!checked || !noteTopReference(k, length, r, at)) return false;
    }
    if (found.text > textBudget_) return false;
    textBudget_ -= found.text;
    return true;
  }

  // The numbers that the containers of top entry lying_ referred to since it was last noted go
  // to its layout entry: containers of one entry mostly come one after the other.
  void noteLying() {
    if (lying_ == kNoEntry) return;
    BinaryPlistLayout::Entry& lying = layout_->entries[lying_];
    lying.lowestNumber = std::min(lying.lowestNumber, lyingLowest_);
    lying.highestNumber = std::max(lying.highestNumber, lyingHighest_);
    lyingLowest_ = std::numeric_limits<std::uint64_t>::max();
    lyingHighest_ = 0;
  }

  template <std::size_t kWidth>
  [[gnu::always_inline]] std::uint64_t referenceAt(const Objects& objects, std::size_t at,
                                                   std::uint64_t k) const {
    if constexpr (kWidth == 0) {
      return table_.referenceAt(at, k);
    } else {
      return PlistObjectTable::bigEndianAt<kWidth>(objects.data + at +
                                                   static_cast<std::size_t>(k) * kWidth);
    }
  }

  // The top's key or value `k` of `length` entries, object `r`: an entry begins at its key,
  // which is text (checked here, as it may come after the top).
  bool noteTopReference(std::uint64_t k, std::uint64_t length, std::uint64_t r, std::size_t at) {
    if (k >= length) {
      BinaryPlistLayout::Entry& entry = layout_->entries[k - length];
      entry.lowestNumber = std::min(entry.lowestNumber, r);
      entry.highestNumber = std::max(entry.highestNumber, r);
      return true;
    }
    const std::size_t keyAt = table_.offsetOf(r);
    const std::optional<PlistObjectTable::Text> text =
        keyAt == 0 ? std::nullopt : table_.textAt(keyAt);
    if (!text) return false;
    std::string key;
    if (text->utf16) {
      if (!table_.utf16AsUtf8(text->start, text->units, key)) return false;
    } else {
      key.assign(reinterpret_cast<const char*>(data_ + text->start), text->units);
    }
    layout_->entries.push_back({std::move(key), r, table_.referenceAt(at, length + k), r, r});
    return true;
  }

  const PlistObjectTable& table_;
  BinaryPlistLayout* const layout_;
  const unsigned char* const data_;
  const std::uint64_t count_;
  std::size_t textBudget_;
  std::vector<std::uint64_t> slots_;
  std::uint32_t lying_ = kNoEntry;
  std::uint64_t lyingLowest_ = std::numeric_limits<std::uint64_t>::max(), lyingHighest_ = 0;
};

// Makes the values of a checked tree, a container's elements when they are first asked for.
class LazyTree final : public value_detail::LazyBuilder {
 public:
  explicit LazyTree(std::shared_ptr<const std::string> file)
      : file_(std::move(file)), table_(*PlistObjectTable::of(*file_)) {}

  const PlistObjectTable& table() const { return table_; }

  Value valueOf(std::uint64_t index, Arena& arena) const {
    std::size_t at = table_.offsetOf(index);
    std::uint64_t length = 0;
    switch (table_.data()[at] >> 4) {
      case 0x4:
        table_.count(at, length);
        return arena.data(table_.data() + at, static_cast<std::size_t>(length));
      case 0x5:
      case 0x6: {
        const PlistObjectTable::Text text = *table_.textAt(at);
        if (!text.utf16) return arena.stringInText(charactersOf(text));
        std::string utf8;
        table_.utf16AsUtf8(text.start, text.units, utf8);
        return arena.string(utf8);
      }
      case 0xA:
        table_.count(at, length);
        if (length > kMadeAtOnce) return arena.lazyArray(index);
        return arena.array(elementsOf(index, arena));
      case 0xD:
        table_.count(at, length);
        if (length > kMadeAtOnce) return arena.lazyDictionary(index);
        return arena.dictionary(membersOf(index, arena));
      default:
        return *table_.scalarAt(at);
    }
  }

  ValueArray buildArray(std::uint64_t source, Arena& arena) const override {
    return elementsOf(source, arena);
  }
  ValueDictionary buildDictionary(std::uint64_t source, Arena& arena) const override {
    return membersOf(source, arena);
  }

 private:
  // A container of up to this many elements or entries is made with the one holding it: made
  // when first asked for, each would cost more in making it so than in making it.
  static constexpr std::uint64_t kMadeAtOnce = 16;

  ValueArray elementsOf(std::uint64_t source, Arena& arena) const {
    std::size_t at = table_.offsetOf(source);
    std::uint64_t length = 0;
    table_.count(at, length);
    const auto size = static_cast<std::size_t>(length);
    Value* elements = arena.elements(size);
    for (std::size_t i = 0; i < size; ++i)
      new (&elements[i]) Value(valueOf(table_.referenceAt(at, i), arena));
    return ValueArray(elements, size);
  }

  ValueDictionary membersOf(std::uint64_t source, Arena& arena) const {
    std::size_t at = table_.offsetOf(source);
    std::uint64_t length = 0;
    table_.count(at, length);
    const auto size = static_cast<std::size_t>(length);
    Member* members = arena.members(size);
    bool sorted = true;
    for (std::size_t i = 0; i < size; ++i) {
      new (&members[i]) Member{keyOf(table_.referenceAt(at, i), arena),
                               valueOf(table_.referenceAt(at, size + i), arena)};
      // Keys usually come in order (every writer of ours sorts them but the top's).
      if (i > 0 && !value_detail::keyBefore(members[i - 1].first, members[i].first)) sorted = false;
    }
    return ValueDictionary(members, sorted ? size : value_detail::sortedKeepingLast(members, size));
  }

 private:
  std::string_view charactersOf(const PlistObjectTable::Text& text) const {
    return {reinterpret_cast<const char*>(table_.data() + text.start),
            static_cast<std::size_t>(text.units)};
  }

  std::string_view keyOf(std::uint64_t index, Arena& arena) const {
    const PlistObjectTable::Text text = *table_.textAt(table_.offsetOf(index));
    if (!text.utf16) return charactersOf(text);
    std::string utf8;
    table_.utf16AsUtf8(text.start, text.units, utf8);
    return arena.key(utf8);
  }

  const std::shared_ptr<const std::string> file_;
  const PlistObjectTable table_;
};

}  // namespace

bool isPlistTree(const PlistObjectTable& table, BinaryPlistLayout* layout) {
  const unsigned threads = treeCheckThreadsFor(table.size());
  // On one thread, the check of one object after the other is the faster.
  if (threads > 1) {
    switch (checkPlistTreeInParts(table, layout, threads)) {
      case TreeCheckOutcome::Tree:
        return true;
      case TreeCheckOutcome::NoTree:
        return false;
      case TreeCheckOutcome::Unsure:
        break;
    }
  }
  return TreeCheck(table, layout).run();
}

Value readPlistTree(std::shared_ptr<const std::string> file) {
  // Values and members take about twice the bytes of the objects and references they come
  // from, once all are made; the memory of a block is taken only where values are made.
  Arena arena(file->size() * 2);
  auto tree = std::make_unique<LazyTree>(std::move(file));
  const LazyTree& builder = *tree;
  arena.keepBuilder(std::move(tree));
  const Value top = builder.valueOf(builder.table().top(), arena);
  return arena.take(top);
}

}  // namespace vantrel
