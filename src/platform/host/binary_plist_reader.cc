#include "platform/host/binary_plist_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/host/binary_plist_objects.h"
#include "platform/host/binary_plist_tree.h"

namespace vantrel {

namespace {

// Reads any file, from reference to reference: builds the values straight into one arena (see
// value_detail::Arena), with no allocation per value and one release for all of them.
class Reader {
 public:
  Reader(const PlistObjectTable& table, BinaryPlistLayout* layout)
      : table_(table),
        layout_(layout),
        data_(table.data()),
        objectsEnd_(table.objectsEnd()),
        objectCount_(table.objectCount()),
        referenceSize_(table.referenceSize()),
        textBudget_(textBudgetOf(table.size())),
        // Values and members take about twice the bytes of the objects and references they come
        // from; texts about their own size.
        arena_(table.size() * 2) {}

  std::optional<Value> read() {
    states_.assign(objectCount_, kUnread);
    if (layout_) startLayout(table_, *layout_);
    Value value;
    int levels = 0;
    if (!readObject(table_.top(), 0, value, levels)) return std::nullopt;
    return arena_.take(value);
  }

 private:
  // What is known of an object: unread, being read (a reference to it now is a cycle), read once,
  // or read twice and kept as shared_[state - kFirstShared]. An object is kept only at its second
  // reference, so that a file without shared objects costs nothing for them, and no object is
  // read more than twice however often it is referred to.
  static constexpr std::uint32_t kUnread = 0;
  static constexpr std::uint32_t kReading = 1;
  static constexpr std::uint32_t kReadOnce = 2;
  static constexpr std::uint32_t kFirstShared = 3;

  struct Shared {
    Value value;  // in the arena
    int levels;   // of arrays and dictionaries, this one included
    // Of a string: its text in the arena, once it served as a key.
    std::string_view key;
  };

  std::size_t offsetOf(std::uint64_t index) const { return table_.offsetOf(index); }
  bool count(std::size_t& at, std::uint64_t& result) const { return table_.count(at, result); }
  bool fits(std::size_t at, std::uint64_t items, std::size_t itemSize) const {
    return table_.fits(at, items, itemSize);
  }

  // Notes an object read for the top dictionary's entry being read.
  void visit(std::uint64_t index) {
    lowest_ = std::min(lowest_, index);
    highest_ = std::max(highest_, index);
  }

  bool spendText(std::size_t size) {
    if (size > textBudget_) return false;
    textBudget_ -= size;
    return true;
  }

  // A string object (ASCII or UTF-16) as UTF-8 text, for a value or a dictionary key: `text`
  // (valid until the next call) or, for a string read twice before, `kept`.
  bool readText(std::uint64_t index, std::string_view& text, Shared*& kept) {
    if (index >= objectCount_) return false;
    visit(index);
    const std::uint32_t state = states_[index];
    if (state >= kFirstShared) {
      kept = &shared_[state - kFirstShared];
      if (!kept->value.isString()) return false;
      const std::size_t length = kept->value.asString()->size();
      return spendText(length);
    }
    const std::size_t at = offsetOf(index);
    return at != 0 && decodeText(at, text) && readTextAgain(index, state, text, kept);
  }

  // The text of the string object at `at`, valid until the next call.
  bool decodeText(std::size_t at, std::string_view& text) {
    const std::optional<std::string_view> found = table_.storableTextAt(at, utf8_);
    if (!found || !spendText(found->size())) return false;
    text = *found;
    return true;
  }

  // Notes that a string was read (`before`: its state when this read began); read the second
  // time, it is kept (`kept`) for the references still to come.
  bool readTextAgain(std::uint64_t index, std::uint32_t before, std::string_view text,
                     Shared*& kept) {
    kept = nullptr;
    if (before == kUnread) {
      states_[index] = kReadOnce;
      return true;
    }
    if (!keep(index, arena_.string(text), 0)) return false;
    kept = &shared_.back();
    return true;
  }

  bool readKey(std::uint64_t index, std::string_view& key) {
    std::string_view text;
    Shared* kept = nullptr;
    if (!readText(index, text, kept)) return false;
    if (!kept) {
      key = arena_.key(text);
    } else {
      if (kept->key.data() == nullptr) kept->key = arena_.key(*kept->value.asString());
      key = kept->key;
    }
    return true;
  }

  std::uint64_t referenceAt(std::size_t at, std::uint64_t i) const {
    return table_.referenceAt(at, i);
  }

  bool readObject(std::uint64_t index, int depth, Value& value, int& levels) {
    if (index >= objectCount_) return false;
    visit(index);
    const std::uint32_t state = states_[index];
    if (state == kReading) return false;  // a cycle
    if (state >= kFirstShared) {
      const Shared& shared = shared_[state - kFirstShared];
      if (depth + shared.levels - 1 > kMaxNestingLevels) return false;
      if (shared.value.isString() && !spendText(shared.value.asString()->size())) return false;
      value = arena_.share(shared.value);
      levels = shared.levels;
      return true;
    }
    std::size_t at = offsetOf(index);
    if (at == 0) return false;
    const unsigned char marker = data_[at];
    levels = 0;
    switch (marker >> 4) {
      case 0x0:
      case 0x1:
      case 0x2:
      case 0x3:
      case 0x8: {
        std::optional<Value> scalar = table_.scalarAt(at);
        if (!scalar) return false;
        value = *scalar;
        return true;
      }
      case 0x4: {
        std::uint64_t length = 0;
        if (!count(at, length) || !fits(at, length, 1)) return false;
        value = arena_.data(data_ + at, static_cast<std::size_t>(length));
        return readAgain(index, state, value, 0);
      }
      case 0x5:
      case 0x6: {
        std::string_view text;
        Shared* kept = nullptr;
        if (!decodeText(at, text) || !readTextAgain(index, state, text, kept)) return false;
        value = kept ? arena_.share(kept->value) : arena_.string(text);
        return true;
      }
      case 0xA:
      case 0xD:
        // The top is at depth 0; a store's values hold at most kMaxNestingLevels levels below it.
        if (depth > kMaxNestingLevels) return false;
        states_[index] = kReading;
        if (!((marker >> 4) == 0xA ? readArray(at, depth, value, levels)
                                   : readDictionary(at, depth, value, levels)))
          return false;
        return readAgain(index, state, value, levels);
      default:
        return false;  // sets, and markers no format version defines
    }
  }

  bool readArray(std::size_t at, int depth, Value& value, int& levels) {
    std::uint64_t length = 0;
    if (!count(at, length) || !fits(at, length, referenceSize_)) return false;
    Value* elements = arena_.elements(static_cast<std::size_t>(length));
    int deepest = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
      Value* element = new (&elements[i]) Value();
      int elementLevels = 0;
      if (!readObject(referenceAt(at, i), depth + 1, *element, elementLevels)) return false;
      deepest = std::max(deepest, elementLevels);
    }
    levels = deepest + 1;
    value = arena_.array(elements, static_cast<std::size_t>(length));
    return true;
  }

  bool readDictionary(std::size_t at, int depth, Value& value, int& levels) {
    std::uint64_t length = 0;
    if (!count(at, length) || length > std::numeric_limits<std::uint64_t>::max() / 2 ||
        !fits(at, 2 * length, referenceSize_))
      return false;
    Member* members = arena_.members(static_cast<std::size_t>(length));
    int deepest = 0;
    bool sorted = true;
    const bool top = depth == 0 && layout_;
    for (std::uint64_t i = 0; i < length; ++i) {
      if (top) {
        lowest_ = std::numeric_limits<std::uint64_t>::max();
        highest_ = 0;
      }
      Member* member = new (&members[i]) Member();
      if (!readKey(referenceAt(at, i), member->first)) return false;
      if (top)
        layout_->entries.push_back(
            {std::string(member->first), referenceAt(at, i), referenceAt(at, length + i), 0, 0});
      int elementLevels = 0;
      if (!readObject(referenceAt(at, length + i), depth + 1, member->second, elementLevels))
        return false;
      if (top) {
        layout_->entries.back().lowestNumber = lowest_;
        layout_->entries.back().highestNumber = highest_;
      }
      deepest = std::max(deepest, elementLevels);
      // Keys usually come in order (every writer of ours sorts them but the top's).
      if (i > 0 && !value_detail::keyBefore(members[i - 1].first, member->first)) sorted = false;
    }
    levels = deepest + 1;
    const std::size_t kept =
        sorted ? static_cast<std::size_t>(length)
               : value_detail::sortedKeepingLast(members, static_cast<std::size_t>(length));
    value = arena_.dictionary(members, kept);
    return true;
  }

  // Notes that an object was read (`before`: its state when this read began); read the second
  // time, it is kept for the references still to come.
  bool readAgain(std::uint64_t index, std::uint32_t before, const Value& value, int levels) {
    if (before == kUnread) {
      states_[index] = kReadOnce;
      return true;
    }
    return keep(index, arena_.share(value), levels);
  }

  bool keep(std::uint64_t index, Value value, int levels) {
    if (shared_.size() >= std::numeric_limits<std::uint32_t>::max() - kFirstShared) return false;
    states_[index] = static_cast<std::uint32_t>(shared_.size() + kFirstShared);
    shared_.push_back({std::move(value), levels, {}});
    return true;
  }

  const PlistObjectTable& table_;
  BinaryPlistLayout* const layout_;
  const unsigned char* data_;
  // The numbers of the objects read since the top dictionary's entry began.
  std::uint64_t lowest_ = 0, highest_ = 0;
  const std::size_t objectsEnd_;
  const std::uint64_t objectCount_;
  const std::size_t referenceSize_;
  std::size_t textBudget_;
  std::vector<std::uint32_t> states_;
  std::vector<Shared> shared_;
  std::string utf8_;  // the text of the UTF-16 string being read
  value_detail::Arena arena_;
};

}  // namespace

std::optional<Value> readBinaryPlist(std::string_view bytes, BinaryPlistLayout* layout) {
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
  if (!table) return std::nullopt;
  if (isPlistTree(*table, layout)) return readPlistTree(std::make_shared<const std::string>(bytes));
  return Reader(*table, layout).read();
}

std::optional<Value> readBinaryPlist(std::shared_ptr<const std::string> bytes,
                                     BinaryPlistLayout* layout) {
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(*bytes);
  if (!table) return std::nullopt;
  if (isPlistTree(*table, layout)) return readPlistTree(std::move(bytes));
  return Reader(*table, layout).read();
}

}  // namespace vantrel
