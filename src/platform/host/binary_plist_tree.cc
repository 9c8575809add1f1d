#include "platform/host/binary_plist_tree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/host/binary_plist_tree_check.h"

namespace vantrel {

namespace {

using value_detail::Arena;

// What the check notes of each object, in one word:
// - of an object not checked yet (numbered after the one being checked), how the objects checked
//   so far refer to it: the place of the first reference in the low 32 bits, the count of
//   references above them, and kAsKey when one of them is as a dictionary's key;
// - of an object checked, its kind in the top bits, with the length of text as UTF-8 in the low
//   32 bits, or kReferred on data that something refers to.
enum Kind : std::uint64_t { kScalar, kText, kData, kArray, kDictionary };
constexpr unsigned kKindShift = 61;
constexpr std::uint64_t kAsKey = std::uint64_t{1} << 60;
constexpr unsigned kReferencesShift = 32;
constexpr std::uint64_t kMostReferences = (std::uint64_t{1} << 28) - 1;
constexpr std::uint64_t kPlaceMask = 0xFFFFFFFF;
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
    // The widths that files take (up to 255, 65,535 or 2^32 - 1 objects) known when compiled.
    bool whole = false;
    switch (table_.referenceSize()) {
      case 1:
        whole = checkObjects<1>();
        break;
      case 2:
        whole = checkObjects<2>();
        break;
      case 4:
        whole = checkObjects<4>();
        break;
      default:
        whole = checkObjects<0>();
    }
    const std::uint64_t top = slots_[table_.top()] >> kKindShift;
    return whole && (top == kArray || top == kDictionary);
  }

 private:
  // Reference widths of 1, 2 or 4 bytes, or kWidth 0 for any.
  template <std::size_t kWidth>
  bool checkObjects() {
    for (std::uint64_t i = 0; i < count_; ++i)
      if (!checkObject<kWidth>(i)) return false;
    return true;
  }

  // The object itself: whole, of a kind Values have, its text valid, referred to as its kind
  // allows; and what it refers to.
  template <std::size_t kWidth>
  bool checkObject(std::uint64_t i) {
    const std::uint64_t referred = slots_[i];
    const std::uint64_t references = referred >> kReferencesShift & kMostReferences;
    std::size_t at = table_.offsetOf(i);
    if (at == 0) return false;
    std::uint64_t length = 0;
    Kind kind = kScalar;
    switch (data_[at] >> 4) {
      case 0x5:
      case 0x6: {
        if (!table_.storableTextLength(at, length)) return false;
        if (length > std::numeric_limits<std::uint32_t>::max() || length * references > textBudget_)
          return false;
        textBudget_ -= length * references;
        slots_[i] = std::uint64_t{kText} << kKindShift | length;
        return true;
      }
      case 0x4:
        if (references > 1 || (referred & kAsKey) || !table_.count(at, length) ||
            !table_.fits(at, length, 1))
          return false;
        slots_[i] = std::uint64_t{kData} << kKindShift | references << kReferencesShift;
        return true;
      case 0xA:
        kind = kArray;
        break;
      case 0xD:
        kind = kDictionary;
        break;
      default:
        if ((referred & kAsKey) || !table_.scalarAt(at)) return false;
        slots_[i] = std::uint64_t{kScalar} << kKindShift;
        return true;
    }
    // Referred to once at most, the top not at all: a container that nothing refers to stands
    // for itself, at the top's depth.
    if (references > 1 || (referred & kAsKey) || (i == table_.top() && references != 0) ||
        !table_.count(at, length))
      return false;
    const bool dictionary = kind == kDictionary;
    // Counted in 64 bits, the text of one container's references cannot overflow.
    if (length > std::numeric_limits<std::uint32_t>::max() / 2 ||
        !table_.fits(at, dictionary ? 2 * length : length, table_.referenceSize()))
      return false;
    slots_[i] = std::uint64_t{kind} << kKindShift;
    const auto place =
        references == 0 ? placeOf(0, kNoEntry) : static_cast<std::uint32_t>(referred & kPlaceMask);
    if (i == table_.top() && dictionary && layout_)
      return checkReferences<kWidth, true>(i, at, length, dictionary, place);
    return checkReferences<kWidth, false>(i, at, length, dictionary, place);
  }

  // What container `i` refers to, from `at`: objects there are; of those checked, text (and
  // its length counted), data not referred to before, no array or dictionary; of the others,
  // how they are referred to. Its depth and the top's entry it lies in from `place`; kTop for
  // the top dictionary, whose entries go to the layout.
  template <std::size_t kWidth, bool kTop>
  bool checkReferences(std::uint64_t i, std::size_t at, std::uint64_t length, bool dictionary,
                       std::uint32_t place) {
    const std::uint32_t depth = (place & kDepthMask) - 1;
    const std::uint32_t entry = place >> kDepthBits;
    if (depth > kMaxNestingLevels) return false;
    if (kTop) {
      if (length >= kNoEntry) return false;
      layout_->entries.reserve(static_cast<std::size_t>(length));
    }
    const std::uint64_t references = dictionary ? 2 * length : length;
    const std::uint64_t keys = dictionary ? length : 0;
    std::uint64_t* const slots = slots_.data();
    const std::uint32_t childPlace = placeOf(depth + 1, entry);
    std::uint64_t text = 0;
    // The numbers of the objects it refers to, for the top's entry it lies in.
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(), highest = 0;
    for (std::uint64_t k = 0; k < references; ++k) {
      const std::uint64_t r =
          kWidth == 0 ? table_.referenceAt(at, k)
                      : table_.number(at + static_cast<std::size_t>(k) * kWidth, kWidth);
      if (r >= count_) return false;
      const std::uint64_t slot = slots[r];
      // Container i itself is checked (and a container): referring to itself is damage.
      if (r <= i) {
        const std::uint64_t kind = slot >> kKindShift;
        if (kind == kText) {
          text += slot & kPlaceMask;
        } else if (k < keys || kind != kData || (slot & kReferred)) {
          return false;  // a key that is no text, a container or data referred to again
        } else {
          slots[r] = slot | kReferred;
        }
      } else {
        const std::uint64_t earlier = slot >> kReferencesShift & kMostReferences;
        if (earlier == kMostReferences) return false;
        const std::uint32_t childAt =
            kTop ? placeOf(depth + 1, static_cast<std::uint32_t>(k - length)) : childPlace;
        slots[r] = (earlier == 0 ? childAt : slot & kPlaceMask) |
                   (earlier + 1) << kReferencesShift | (slot & kAsKey) | (k < keys ? kAsKey : 0);
      }
      if (kTop && !noteTopReference(k, length, r, at)) return false;
      if (!kTop && entry != kNoEntry) {
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
      }
    }
    if (text > textBudget_) return false;
    textBudget_ -= text;
    if (!kTop && entry != kNoEntry && references > 0) {
      BinaryPlistLayout::Entry& lying = layout_->entries[entry];
      lying.lowestNumber = std::min(lying.lowestNumber, lowest);
      lying.highestNumber = std::max(lying.highestNumber, highest);
    }
    return true;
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
