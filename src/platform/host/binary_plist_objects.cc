#include "platform/host/binary_plist_objects.h"

#include "platform/storable_date.h"

namespace vantrel {

namespace {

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

}  // namespace

std::optional<PlistObjectTable> PlistObjectTable::of(std::string_view bytes) {
  PlistObjectTable table;
  table.data_ = reinterpret_cast<const unsigned char*>(bytes.data());
  table.size_ = bytes.size();
  if (bytes.size() < kHeaderSize + kTrailerSize || !bytes.starts_with("bplist00"))
    return std::nullopt;
  const std::size_t trailerStart = bytes.size() - kTrailerSize;
  table.offsetSize_ = table.data_[trailerStart + 6];
  table.referenceSize_ = table.data_[trailerStart + 7];
  const std::uint64_t count = table.number(trailerStart + 8, 8);
  const std::uint64_t top = table.number(trailerStart + 16, 8);
  const std::uint64_t start = table.number(trailerStart + 24, 8);
  if (table.offsetSize_ < 1 || table.offsetSize_ > 8 || table.referenceSize_ < 1 ||
      table.referenceSize_ > 8 || start < kHeaderSize || start > trailerStart ||
      count > (trailerStart - start) / table.offsetSize_ || top >= count)
    return std::nullopt;
  table.tableStart_ = static_cast<std::size_t>(start);
  table.objectCount_ = count;
  table.top_ = top;
  return table;
}

void startLayout(const PlistObjectTable& table, BinaryPlistLayout& layout) {
  layout = BinaryPlistLayout();
  layout.topNumber = table.top();
  layout.objectCount = table.objectCount();
  layout.tableOffset = table.objectsEnd();
  layout.offsetSize = static_cast<int>(table.offsetSize());
  layout.referenceSize = static_cast<int>(table.referenceSize());
}

std::optional<Value> PlistObjectTable::scalarAt(std::size_t at) const {
  if (!isScalarAt(at)) return std::nullopt;
  const unsigned char marker = data_[at];
  const std::size_t width = binary_plist_detail::kScalarWidths.of[marker];
  switch (marker >> 4) {
    case 0x0:
      return Value(marker == 0x09);
    case 0x1: {
      // Eight bytes hold a signed number. Of sixteen (an unsigned one beyond 2^63), the low
      // eight count, as other readers of the format take them.
      const std::size_t skip = width == 16 ? 8 : 0;
      return Value(static_cast<std::int64_t>(number(at + 1 + skip, width - skip)));
    }
    case 0x2: {
      const std::uint64_t bits = number(at + 1, width);
      return width == 4 ? Value(static_cast<double>(
                              std::bit_cast<float>(static_cast<std::uint32_t>(bits))))
                        : Value(std::bit_cast<double>(bits));
    }
    case 0x3:
      return Value(dateFromReferenceSeconds(std::bit_cast<double>(number(at + 1, 8))));
    default:  // a UID (keyed archives) reads as its number, as an integer
      return Value(static_cast<std::int64_t>(number(at + 1, width)));
  }
}

template <class Code>
bool PlistObjectTable::forEachUtf16CodePoint(std::size_t start, std::uint64_t units,
                                             Code&& code) const {
  for (std::uint64_t i = 0; i < units; ++i) {
    char32_t point = static_cast<char32_t>(number(start + 2 * i, 2));
    if (point == 0 || (point >= 0xDC00 && point < 0xE000)) return false;
    if (point >= 0xD800 && point < 0xDC00) {
      if (++i == units) return false;
      const auto low = static_cast<char32_t>(number(start + 2 * i, 2));
      if (low < 0xDC00 || low >= 0xE000) return false;
      point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }
    code(point);
  }
  return true;
}

bool PlistObjectTable::utf16AsUtf8(std::size_t start, std::uint64_t units, std::string& out) const {
  out.clear();
  out.reserve(units);
  return forEachUtf16CodePoint(start, units, [&](char32_t point) { appendUtf8(out, point); });
}

bool PlistObjectTable::utf16Utf8Length(std::size_t start, std::uint64_t units,
                                       std::uint64_t& length) const {
  length = 0;
  return forEachUtf16CodePoint(start, units, [&](char32_t point) {
    length += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  });
}

}  // namespace vantrel
