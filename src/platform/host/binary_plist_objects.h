#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/binary_plist_reader.h"
#include "platform/storable_value.h"
#include "platform/value.h"

namespace vantrel {

namespace binary_plist_detail {

// Of each marker, the bytes that follow it in a scalar, or kNoScalar for other kinds and
// markers that no scalar has: null and fill have no Value; integers of 1 to 16 bytes, reals of
// 4 or 8, the date, UIDs of 1, 2, 4 or 8.
inline constexpr unsigned kNoScalar = 0xFF;
struct ScalarWidths {
  unsigned char of[256];
  constexpr ScalarWidths() : of() {
    for (unsigned marker = 0; marker < 256; ++marker) {
      const unsigned low = marker & 0xF;
      unsigned width = kNoScalar;
      switch (marker >> 4) {
        case 0x0:
          if (marker == 0x08 || marker == 0x09) width = 0;
          break;
        case 0x1:
          if (low <= 4) width = 1u << low;
          break;
        case 0x2:
          if (low == 2 || low == 3) width = 1u << low;
          break;
        case 0x3:
          if (marker == 0x33) width = 8;
          break;
        case 0x8:
          if (low == 0 || low == 1 || low == 3 || low == 7) width = low + 1;
          break;
      }
      of[marker] = static_cast<unsigned char>(width);
    }
  }
};
inline constexpr ScalarWidths kScalarWidths{};

// What the marker of an object tells of its kind, as flags: the checks test them one after the
// other, most frequent first, rather than in a switch, which compilers make a jump through a
// table: an indirect jump whose target follows the kinds of the objects is mispredicted far more
// often than a few conditional branches on the same.
inline constexpr unsigned char kContainerMarker = 1;  // an array or a dictionary
inline constexpr unsigned char kKeyedMarker = 2;      // a dictionary
inline constexpr unsigned char kAsciiMarker = 4;
inline constexpr unsigned char kUtf16Marker = 8;
inline constexpr unsigned char kDataMarker = 16;
struct MarkerKinds {
  unsigned char of[256];
  constexpr MarkerKinds() : of() {
    for (unsigned marker = 0; marker < 256; ++marker) {
      const unsigned kind = marker >> 4;
      of[marker] = kind == 0xA   ? kContainerMarker
                   : kind == 0xD ? kContainerMarker | kKeyedMarker
                   : kind == 0x5 ? kAsciiMarker
                   : kind == 0x6 ? kUtf16Marker
                   : kind == 0x4 ? kDataMarker
                                 : 0;
    }
  }
};
inline constexpr MarkerKinds kMarkerKinds{};

}  // namespace binary_plist_detail

// The objects of a binary property list ("bplist00"), as its trailer places them: what the
// readers of the format (binary_plist_reader.h) share. Refers to the bytes it was made from.
class PlistObjectTable {
 public:
  // The table of `bytes`, or nothing when the header or the trailer is damaged (sizes out of
  // range, a table outside the bytes, a top object beyond the last).
  static std::optional<PlistObjectTable> of(std::string_view bytes);

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Objects lie between the header and the offset table.
  std::size_t objectsEnd() const { return tableStart_; }
  std::uint64_t objectCount() const { return objectCount_; }
  std::uint64_t top() const { return top_; }
  std::size_t offsetSize() const { return offsetSize_; }
  std::size_t referenceSize() const { return referenceSize_; }

  // The `size` bytes (at most 8) at `at` as a big-endian number. Whatever lies within the
  // objects or the offset table has the trailer's 32 bytes after it, so one load of 8 bytes
  // serves.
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

  // The `kWidth` bytes (1, 2, 4 or 8, known when compiled) at `at` as a big-endian number: one
  // load and no shift, for the loops over every offset and reference.
  template <std::size_t kWidth>
  static std::uint64_t bigEndianAt(const unsigned char* at) {
    static_assert(kWidth == 1 || kWidth == 2 || kWidth == 4 || kWidth == 8);
    if constexpr (kWidth == 1) {
      return *at;
    } else {
      using Word =
          std::conditional_t<kWidth == 2, std::uint16_t,
                             std::conditional_t<kWidth == 4, std::uint32_t, std::uint64_t>>;
      Word value;
      std::memcpy(&value, at, kWidth);
      if constexpr (std::endian::native == std::endian::little) {
        if constexpr (kWidth == 2) value = __builtin_bswap16(value);
        if constexpr (kWidth == 4) value = __builtin_bswap32(value);
        if constexpr (kWidth == 8) value = __builtin_bswap64(value);
      }
      return value;
    }
  }

  // number() of a width of 1, 2, 4 or 8 bytes known when compiled. The same bounds as number().
  template <std::size_t kWidth>
  std::uint64_t fixedNumber(std::size_t at) const {
    return bigEndianAt<kWidth>(data_ + at);
  }

  // The position of an object's first byte, or 0 when the table's entry lies outside the
  // objects. `index` is below objectCount(). kWidth as for fixedNumber, when it is offsetSize(),
  // or 0 for any.
  template <std::size_t kWidth = 0>
  std::size_t offsetOf(std::uint64_t index) const {
    const std::size_t entry = tableStart_ + static_cast<std::size_t>(index) * offsetSize_;
    std::uint64_t at = 0;
    if constexpr (kWidth == 0) {
      at = number(entry, offsetSize_);
    } else {
      at = fixedNumber<kWidth>(entry);
    }
    return at >= kHeaderSize && at < tableStart_ ? static_cast<std::size_t>(at) : 0;
  }

  // The count of a marker: its low four bits, or the integer object that follows when they are
  // all set. `at` moves past what was read.
  bool count(std::size_t& at, std::uint64_t& result) const {
    result = data_[at] & 0xF;
    ++at;
    if (result != 0xF) return true;
    if (at >= tableStart_ || (data_[at] >> 4) != 0x1) return false;
    const std::size_t width = std::size_t{1} << (data_[at] & 0xF);
    if (width > 8 || width > tableStart_ - at - 1) return false;
    result = number(at + 1, width);
    at += 1 + width;
    return true;
  }

  // Whether `items` of `itemSize` bytes (at most 8) from `at` on lie within the objects. No
  // product overflows: the room is less than the size of bytes held in memory.
  bool fits(std::size_t at, std::uint64_t items, std::size_t itemSize) const {
    const std::size_t room = tableStart_ - at;
    return items <= room && items * itemSize <= room;
  }

  // The `i`th reference of the container whose references begin at `at`.
  std::uint64_t referenceAt(std::size_t at, std::uint64_t i) const {
    return number(at + static_cast<std::size_t>(i) * referenceSize_, referenceSize_);
  }

  // The object at `at` when it is a boolean, integer, real, date or UID (as an integer) whose
  // bytes lie within the objects; nothing for any other object.
  std::optional<Value> scalarAt(std::size_t at) const;
  // Whether scalarAt gives a value, without making it: from the marker alone, which tells the
  // kind and the width of what follows.
  bool isScalarAt(std::size_t at) const {
    const unsigned width = binary_plist_detail::kScalarWidths.of[data_[at]];
    return width != binary_plist_detail::kNoScalar && width <= tableStart_ - at - 1;
  }

  // Where the characters of the string object at `at` lie, checked to lie within the objects:
  // nothing for another kind of object or a damaged count.
  struct Text {
    bool utf16 = false;       // UTF-16 (kind 0x6), or ASCII (kind 0x5, which may hold UTF-8)
    std::size_t start = 0;    // of the characters
    std::uint64_t units = 0;  // bytes, or UTF-16 units
  };
  std::optional<Text> textAt(std::size_t at) const {
    const unsigned kind = data_[at] >> 4;
    Text text;
    if ((kind != 0x5 && kind != 0x6) || !count(at, text.units)) return std::nullopt;
    text.utf16 = kind == 0x6;
    text.start = at;
    if (!fits(at, text.units, text.utf16 ? 2 : 1)) return std::nullopt;
    return text;
  }

  // Whether the `units` characters at `start` of an ASCII string are all ASCII other than NUL:
  // text that needs no further check, which is most. Reads past the text, within the bytes: the
  // 32 bytes of the trailer follow the objects.
  [[gnu::always_inline]] bool isPlainAscii(std::size_t start, std::uint64_t units) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time, each with its high bit set where it is outside (a NUL compared
    // equal to zero).
    const unsigned char* characters = data_ + start;
    const std::size_t length = static_cast<std::size_t>(units);
    const auto outsideOf = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()))));
    };
    if (length <= 32) {
      // Most text: two loads and a mask, with no branch on the length.
      const std::uint64_t outside = outsideOf(0) | static_cast<std::uint64_t>(outsideOf(16)) << 16;
      return (outside & ((std::uint64_t{1} << length) - 1)) == 0;
    }
    unsigned outside = 0;
    for (std::size_t i = 0; i + 16 < length; i += 16) outside |= outsideOf(i);
    return (outside | outsideOf(length - 16)) == 0;
#else
    // Eight bytes at a time: a byte with its high bit set shows in the word itself, a NUL in the
    // borrow of subtracting one from each byte (exact for telling whether there is one at all),
    // with what lies beyond the text taken as ones.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const unsigned char* characters = data_ + start;
    const std::size_t length = static_cast<std::size_t>(units);
    const auto outsideOf = [&](std::size_t at) {
      std::uint64_t word;
      std::memcpy(&word, characters + at, 8);
      return word | ((word - kOnes) & ~word);
    };
    std::uint64_t outside = 0;
    if (length >= 8) {
      // Whole words, the last one ending where the text ends (overlapping the one before).
      for (std::size_t i = 0; i + 8 < length; i += 8) outside |= outsideOf(i);
      outside |= outsideOf(length - 8);
    } else if (length > 0) {
      std::uint64_t word;
      std::memcpy(&word, characters, 8);
      if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t inText = ~std::uint64_t{0} >> (64 - 8 * length);
        word = (word & inText) | (kOnes & ~inText);
      } else {
        const std::uint64_t inText = ~std::uint64_t{0} << (64 - 8 * length);
        word = (word & inText) | (kOnes & ~inText);
      }
      outside = word | ((word - kOnes) & ~word);
    }
    return (outside & kHighBits) == 0;
#endif
  }

  // The UTF-16 text of `units` units at `start` as UTF-8 in `out`; false when it holds a NUL or
  // a lone surrogate.
  bool utf16AsUtf8(std::size_t start, std::uint64_t units, std::string& out) const;
  // The length in UTF-8 of that text in `length`, without making it; false where utf16AsUtf8 is.
  bool utf16Utf8Length(std::size_t start, std::uint64_t units, std::uint64_t& length) const;

  // The characters of the string object at `at` as UTF-8, when they are text a Value holds:
  // where they lie, or converted from UTF-16 into `utf8`. Nothing for another kind of object, a
  // damaged count or text that no Value holds (a NUL, invalid UTF-8, a lone surrogate).
  std::optional<std::string_view> storableTextAt(std::size_t at, std::string& utf8) const {
    const std::optional<Text> text = textAt(at);
    if (!text) return std::nullopt;
    if (text->utf16) {
      if (!utf16AsUtf8(text->start, text->units, utf8)) return std::nullopt;
      return utf8;
    }
    const std::string_view characters(reinterpret_cast<const char*>(data_ + text->start),
                                      static_cast<std::size_t>(text->units));
    if (!isPlainAscii(text->start, text->units) && !isStorableText(characters)) return std::nullopt;
    return characters;
  }

 private:
  static constexpr std::size_t kHeaderSize = 8;

  // Calls `code` with each code point of the UTF-16 text; false at a NUL or a lone surrogate.
  template <class Code>
  bool forEachUtf16CodePoint(std::size_t start, std::uint64_t units, Code&& code) const;

  PlistObjectTable() = default;

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t tableStart_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t top_ = 0;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
};

// How much text, counted once per reference, reading a file of `size` bytes may make.
inline std::size_t textBudgetOf(std::size_t size) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  return size <= (kMost - kTextAllowance) / kTextPerFileByte
             ? size * kTextPerFileByte + kTextAllowance
             : kMost;
}

// The layout of the file of `table` so far: all but its entries.
void startLayout(const PlistObjectTable& table, BinaryPlistLayout& layout);

}  // namespace vantrel
