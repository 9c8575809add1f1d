#include "platform/host/binary_plist_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/storable_date.h"
#include "platform/storable_value.h"

namespace vantrel {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Whether every byte is ASCII other than NUL: text that needs no further check, which is most.
// Eight bytes at a time: a byte with its high bit set shows in the word itself, a NUL in the
// borrow of subtracting one from each byte (exact for telling whether there is one at all).
bool isPlainAscii(const unsigned char* text, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t outside = 0;
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= length; i += 8) {
    std::memcpy(&word, text + i, 8);
    outside |= word | ((word - kOnes) & ~word);
  }
  for (; i < length; ++i) outside |= static_cast<unsigned char>(text[i] | (text[i] - 1));
  return (outside & kHighBits) == 0;
}

// Builds the values straight into one arena (see value_detail::Arena): no allocation per value,
// and one release for all of them.
class Reader {
 public:
  Reader(std::string_view bytes, BinaryPlistLayout* layout)
      : layout_(layout),
        data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        textBudget_(bytes.size() <= (std::numeric_limits<std::size_t>::max() - kTextAllowance) /
                                        kTextPerFileByte
                        ? bytes.size() * kTextPerFileByte + kTextAllowance
                        : std::numeric_limits<std::size_t>::max()),
        // Values and members take about twice the bytes of the objects and references they come
        // from; texts about their own size.
        arena_(bytes.size() * 2) {}

  std::optional<Value> read() {
    if (size_ < kHeaderSize + kTrailerSize || std::memcmp(data_, "bplist00", kHeaderSize) != 0)
      return std::nullopt;
    const std::size_t trailerStart = size_ - kTrailerSize;
    offsetSize_ = data_[trailerStart + 6];
    referenceSize_ = data_[trailerStart + 7];
    const std::uint64_t count = number(trailerStart + 8, 8);
    const std::uint64_t top = number(trailerStart + 16, 8);
    const std::uint64_t table = number(trailerStart + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 ||
        table < kHeaderSize || table > trailerStart ||
        count > (trailerStart - table) / offsetSize_ || top >= count)
      return std::nullopt;
    objectsEnd_ = static_cast<std::size_t>(table);
    tableStart_ = static_cast<std::size_t>(table);
    objectCount_ = count;
    states_.assign(count, kUnread);
    if (layout_) {
      *layout_ = BinaryPlistLayout();
      layout_->topNumber = top;
      layout_->objectCount = count;
      layout_->tableOffset = table;
      layout_->offsetSize = static_cast<int>(offsetSize_);
      layout_->referenceSize = static_cast<int>(referenceSize_);
    }
    Value value;
    int levels = 0;
    if (!readObject(top, 0, value, levels)) return std::nullopt;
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

  // The `size` bytes (at most 8) at `at` as a big-endian number. Whatever lies within the objects
  // or the offset table has the trailer's 32 bytes after it, so one load of 8 bytes serves.
  std::uint64_t number(std::size_t at, std::size_t size) const {
    std::uint64_t value = 0;
    if (at + 8 <= size_) {
      std::memcpy(&value, data_ + at, 8);
      if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
      return value >> (64 - 8 * size);
    }
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | data_[at + i];
    return value;
  }

  // The position of an object's first byte, or 0 when the table's entry lies outside the objects.
  std::size_t offsetOf(std::uint64_t index) const {
    const std::uint64_t at =
        number(tableStart_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_);
    return at >= kHeaderSize && at < objectsEnd_ ? static_cast<std::size_t>(at) : 0;
  }

  // The count of a marker: its low four bits, or the integer object that follows when they are
  // all set. `at` moves past what was read.
  bool count(std::size_t& at, std::uint64_t& result) const {
    result = data_[at] & 0xF;
    ++at;
    if (result != 0xF) return true;
    if (at >= objectsEnd_ || (data_[at] >> 4) != 0x1) return false;
    const std::size_t width = std::size_t{1} << (data_[at] & 0xF);
    if (width > 8 || width > objectsEnd_ - at - 1) return false;
    result = number(at + 1, width);
    at += 1 + width;
    return true;
  }

  bool fits(std::size_t at, std::uint64_t items, std::size_t itemSize) const {
    return items <= (objectsEnd_ - at) / itemSize;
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
    const unsigned kind = data_[at] >> 4;
    std::uint64_t length = 0;
    if ((kind != 0x5 && kind != 0x6) || !count(at, length)) return false;
    if (kind == 0x6) {
      if (!fits(at, length, 2) || !spendText(length) || !readUtf16(at, length)) return false;
      text = utf8_;
      return true;
    }
    if (!fits(at, length, 1) || !spendText(length)) return false;
    text = std::string_view(reinterpret_cast<const char*>(data_ + at), length);
    return isPlainAscii(data_ + at, length) || isStorableText(text);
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

  // The UTF-16 text of `length` units at `at`, as UTF-8 in utf8_.
  bool readUtf16(std::size_t at, std::uint64_t length) {
    utf8_.clear();
    utf8_.reserve(length);
    for (std::uint64_t i = 0; i < length; ++i) {
      char32_t code = static_cast<char32_t>(number(at + 2 * i, 2));
      if (code == 0 || (code >= 0xDC00 && code < 0xE000)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        if (++i == length) return false;
        const auto low = static_cast<char32_t>(number(at + 2 * i, 2));
        if (low < 0xDC00 || low >= 0xE000) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      appendUtf8(utf8_, code);
    }
    // UTF-8 takes up to half as many bytes again as UTF-16 (three for one unit).
    return spendText(utf8_.size() - std::min<std::size_t>(utf8_.size(), length));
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
    return number(at + static_cast<std::size_t>(i) * referenceSize_, referenceSize_);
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
        if (marker != 0x08 && marker != 0x09) return false;  // null and fill have no Value
        value = Value(marker == 0x09);
        return true;
      case 0x1:
        return readInteger(at, value);
      case 0x2: {
        const std::size_t width = std::size_t{1} << (marker & 0xF);
        if ((width != 4 && width != 8) || width > objectsEnd_ - at - 1) return false;
        const std::uint64_t bits = number(at + 1, width);
        value =
            width == 4
                ? Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))))
                : Value(std::bit_cast<double>(bits));
        return true;
      }
      case 0x3:
        if (marker != 0x33 || 8 > objectsEnd_ - at - 1) return false;
        value = Value(dateFromReferenceSeconds(std::bit_cast<double>(number(at + 1, 8))));
        return true;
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
      case 0x8: {
        // A UID (keyed archives) reads as its number, as an integer.
        const std::size_t width = (marker & 0xF) + std::size_t{1};
        if ((width != 1 && width != 2 && width != 4 && width != 8) || width > objectsEnd_ - at - 1)
          return false;
        value = Value(static_cast<std::int64_t>(number(at + 1, width)));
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

  bool readInteger(std::size_t at, Value& value) const {
    const std::size_t width = std::size_t{1} << (data_[at] & 0xF);
    if (width > 16 || width > objectsEnd_ - at - 1) return false;
    // Eight bytes hold a signed number. Of sixteen (an unsigned one beyond 2^63), the low eight
    // count, as other readers of the format take them.
    const std::size_t skip = width == 16 ? 8 : 0;
    value = Value(static_cast<std::int64_t>(number(at + 1 + skip, width - skip)));
    return true;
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

  BinaryPlistLayout* const layout_;
  const unsigned char* data_;
  const std::size_t size_;
  // The numbers of the objects read since the top dictionary's entry began.
  std::uint64_t lowest_ = 0, highest_ = 0;
  std::size_t textBudget_;
  std::size_t objectsEnd_ = 0;
  std::size_t tableStart_ = 0;
  std::uint64_t objectCount_ = 0;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::vector<std::uint32_t> states_;
  std::vector<Shared> shared_;
  std::string utf8_;  // the text of the UTF-16 string being read
  value_detail::Arena arena_;
};

}  // namespace

std::optional<Value> readBinaryPlist(std::string_view bytes, BinaryPlistLayout* layout) {
  return Reader(bytes, layout).read();
}

}  // namespace vantrel
