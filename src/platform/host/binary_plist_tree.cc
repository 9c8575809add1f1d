#include "platform/host/binary_plist_tree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/storable_value.h"

namespace vantrel {

namespace {

using value_detail::Arena;

// What the check notes of an object: its kind, and in its slot what its kind needs.
// Arrays and dictionaries last.
enum Kind : std::uint8_t { kScalar, kText, kData, kArray, kDictionary };

// A slot of text: its length as UTF-8. Of data: whether it was referred to. Of an array or a
// dictionary: 0 until it is referred to, then its place: its depth below the top, plus one, in
// the low bits, and the top's entry it lies in (or kNoEntry) above them.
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
    kinds_.resize(static_cast<std::size_t>(count_));
    slots_.resize(static_cast<std::size_t>(count_));
    for (std::uint64_t i = 0; i < count_; ++i)
      if (!checkObject(i)) return false;
    const std::uint64_t top = table_.top();
    if (kinds_[top] != kArray && kinds_[top] != kDictionary) return false;
    if (layout_) startLayout(table_, *layout_);
    slots_[top] = placeOf(0, kNoEntry);
    // The widths that files take (up to 255, 65,535 or 2^32 - 1 objects) known when compiled.
    switch (table_.referenceSize()) {
      case 1:
        return checkContainers<1>();
      case 2:
        return checkContainers<2>();
      case 4:
        return checkContainers<4>();
      default:
        return checkContainers<0>();
    }
  }

 private:
  // The object itself: whole, of a kind Values have, its text valid.
  bool checkObject(std::uint64_t i) {
    std::size_t at = table_.offsetOf(i);
    if (at == 0) return false;
    std::uint64_t length = 0;
    switch (data_[at] >> 4) {
      case 0x4:
        kinds_[i] = kData;
        return table_.count(at, length) && table_.fits(at, length, 1);
      case 0x5:
      case 0x6:
        kinds_[i] = kText;
        return checkText(i, at);
      case 0xA:
        kinds_[i] = kArray;
        return table_.count(at, length) && table_.fits(at, length, table_.referenceSize());
      case 0xD:
        kinds_[i] = kDictionary;
        return table_.count(at, length) &&
               length <= std::numeric_limits<std::uint64_t>::max() / 2 &&
               table_.fits(at, 2 * length, table_.referenceSize());
      default:
        kinds_[i] = kScalar;
        return table_.scalarAt(at).has_value();
    }
  }

  // Reference widths of 1, 2 or 4 bytes, or kWidth 0 for any.
  template <std::size_t kWidth>
  bool checkContainers() {
    const Kind* const kinds = kinds_.data();
    for (std::uint64_t i = 0; i < count_; ++i)
      if (kinds[i] >= kArray && !checkReferences<kWidth>(i)) return false;
    return true;
  }

  bool checkText(std::uint64_t i, std::size_t at) {
    const std::optional<PlistObjectTable::Text> text = table_.textAt(at);
    if (!text) return false;
    std::uint64_t length = text->units;
    if (text->utf16) {
      if (!table_.utf16AsUtf8(text->start, text->units, utf8_)) return false;
      length = utf8_.size();
    } else if (!table_.isPlainAscii(*text) &&
               !isStorableText({reinterpret_cast<const char*>(data_ + text->start),
                                static_cast<std::size_t>(text->units)})) {
      return false;
    }
    if (length > std::numeric_limits<std::uint32_t>::max()) return false;
    slots_[i] = static_cast<std::uint32_t>(length);
    return true;
  }

  // What the container refers to: objects there are, each array, dictionary and data once,
  // arrays and dictionaries after it, keys that are text; and the text it makes, its depth and
  // the top's entry it lies in.
  template <std::size_t kWidth>
  bool checkReferences(std::uint64_t i) {
    const std::uint32_t slot = slots_[i];
    // A container that nothing refers to stands for itself, at the top's depth.
    const std::uint32_t depth = slot == 0 ? 0 : (slot & kDepthMask) - 1;
    const std::uint32_t entry = slot == 0 ? kNoEntry : slot >> kDepthBits;
    if (depth > kMaxNestingLevels) return false;
    std::size_t at = table_.offsetOf(i);
    std::uint64_t length = 0;
    table_.count(at, length);
    const bool dictionary = kinds_[i] == kDictionary;
    const bool top = i == table_.top() && dictionary && layout_;
    if (top) {
      if (length >= kNoEntry) return false;
      layout_->entries.reserve(static_cast<std::size_t>(length));
    }
    // Counted in 64 bits, the text of one container's references cannot overflow.
    if (length > std::numeric_limits<std::uint32_t>::max() / 2) return false;
    const std::uint64_t references = dictionary ? 2 * length : length;
    const std::uint64_t keys = dictionary ? length : 0;
    const Kind* const kinds = kinds_.data();
    std::uint32_t* const slots = slots_.data();
    const std::uint32_t childPlace = placeOf(depth + 1, entry);
    // Without a branch on the kind of each object referred to, which varies from one to the
    // next: every condition adds to `damaged`.
    bool damaged = false;
    std::uint64_t text = 0;
    // The numbers of the objects it refers to, for the top's entry it lies in.
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(), highest = 0;
    for (std::uint64_t k = 0; k < references; ++k) {
      const std::uint64_t r =
          kWidth == 0 ? table_.referenceAt(at, k)
                      : table_.number(at + static_cast<std::size_t>(k) * kWidth, kWidth);
      if (r >= count_) return false;
      const Kind kind = kinds[r];
      const std::uint32_t slot = slots[r];
      const bool isText = kind == kText, isContainer = kind >= kArray, once = kind >= kData;
      text += isText ? slot : 0;
      damaged |= (k < keys && !isText) || (once && slot != 0) || (isContainer && r <= i);
      const std::uint32_t place =
          top ? placeOf(depth + 1, static_cast<std::uint32_t>(k - length)) : childPlace;
      slots[r] = once ? (isContainer ? place : 1) : slot;
      if (top) {
        if (damaged) return false;
        noteTopReference(k, length, r, at);
      }
      lowest = std::min(lowest, r);
      highest = std::max(highest, r);
    }
    if (damaged || text > textBudget_) return false;
    textBudget_ -= text;
    if (!top && entry != kNoEntry && references > 0) {
      BinaryPlistLayout::Entry& lying = layout_->entries[entry];
      lying.lowestNumber = std::min(lying.lowestNumber, lowest);
      lying.highestNumber = std::max(lying.highestNumber, highest);
    }
    return true;
  }

  // The top's key or value `k` of `length` entries, object `r`: an entry begins at its key.
  void noteTopReference(std::uint64_t k, std::uint64_t length, std::uint64_t r, std::size_t at) {
    if (k < length) {
      const PlistObjectTable::Text text = *table_.textAt(table_.offsetOf(r));
      std::string key;
      if (text.utf16)
        table_.utf16AsUtf8(text.start, text.units, key);
      else
        key.assign(reinterpret_cast<const char*>(data_ + text.start), text.units);
      layout_->entries.push_back({std::move(key), r, table_.referenceAt(at, length + k), r, r});
    } else {
      BinaryPlistLayout::Entry& entry = layout_->entries[k - length];
      entry.lowestNumber = std::min(entry.lowestNumber, r);
      entry.highestNumber = std::max(entry.highestNumber, r);
    }
  }

  const PlistObjectTable& table_;
  BinaryPlistLayout* const layout_;
  const unsigned char* const data_;
  const std::uint64_t count_;
  std::size_t textBudget_;
  std::vector<Kind> kinds_;
  std::vector<std::uint32_t> slots_;
  std::string utf8_;  // the text of the UTF-16 string being checked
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
        return length == 0 ? Value(Array()) : arena.lazyArray(index);
      case 0xD:
        table_.count(at, length);
        return length == 0 ? Value(Dictionary()) : arena.lazyDictionary(index);
      default:
        return *table_.scalarAt(at);
    }
  }

  ValueArray buildArray(std::uint64_t source, Arena& arena) const override {
    std::size_t at = table_.offsetOf(source);
    std::uint64_t length = 0;
    table_.count(at, length);
    const auto size = static_cast<std::size_t>(length);
    Value* elements = arena.elements(size);
    for (std::size_t i = 0; i < size; ++i)
      new (&elements[i]) Value(valueOf(table_.referenceAt(at, i), arena));
    return ValueArray(elements, size);
  }

  ValueDictionary buildDictionary(std::uint64_t source, Arena& arena) const override {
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
  return TreeCheck(table, layout).run();
}

Value readPlistTree(std::shared_ptr<const std::string> file) {
  // The containers are made as they are asked for, most of them perhaps never: a small first
  // block, the blocks after it growing.
  Arena arena(4096);
  auto tree = std::make_unique<LazyTree>(std::move(file));
  const LazyTree& builder = *tree;
  arena.keepBuilder(std::move(tree));
  const Value top = builder.valueOf(builder.table().top(), arena);
  return arena.take(top);
}

}  // namespace vantrel
