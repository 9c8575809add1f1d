#include "platform/host/plist_value.h"

#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/binary_plist_writer.h"
#include "platform/storable_date.h"
#include "platform/storable_value.h"

namespace vantrel {

namespace {

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocDeleter>;

std::optional<Value> toValue(plist_t node, int depth);
std::optional<double> dateSeconds(plist_t node);

std::optional<Value> arrayToValue(plist_t node, int depth) {
  Array array;
  array.reserve(plist_array_get_size(node));
  // The iterator steps from element to element; looking each one up by index starts from the
  // front of the list every time.
  plist_array_iter iterator = nullptr;
  plist_array_new_iter(node, &iterator);
  if (!iterator) return std::nullopt;
  std::unique_ptr<void, void (*)(void*)> iteratorOwner(iterator, std::free);
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(node, iterator, &item);
    if (!item) break;
    auto element = toValue(item, depth + 1);
    if (!element) return std::nullopt;
    array.push_back(std::move(*element));
  }
  return Value(std::move(array));
}

std::optional<Value> dictionaryToValue(plist_t node, int depth) {
  Dictionary dictionary;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node, &iterator);
  if (!iterator) return std::nullopt;
  std::unique_ptr<void, void (*)(void*)> iteratorOwner(iterator, std::free);
  for (;;) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iterator, &rawKey, &item);
    MallocString key(rawKey);
    if (!item) break;
    if (!key || !isStorableText(key.get())) return std::nullopt;
    auto element = toValue(item, depth + 1);
    if (!element) return std::nullopt;
    dictionary.insert_or_assign(std::string(key.get()), std::move(*element));
  }
  return Value(std::move(dictionary));
}

std::optional<Value> toValue(plist_t node, int depth) {
  if (!node) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Binary property lists store integers as signed 64-bit numbers.
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (!text) return std::nullopt;
      std::string_view view(text, length);
      if (!isStorableText(view)) return std::nullopt;
      return Value(view);
    }
    case PLIST_DATE: {
      std::optional<double> seconds = dateSeconds(node);
      if (!seconds) return std::nullopt;
      return Value(dateFromReferenceSeconds(*seconds));
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      MallocString bytes(raw);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.get());
      return Value(bytes ? Data(begin, begin + length) : Data());
    }
    case PLIST_ARRAY:
    case PLIST_DICT:
      // The top-level dictionary of a store holds values of at most kMaxNestingLevels levels;
      // deeper nesting only comes from damaged or hostile input.
      if (depth > kMaxNestingLevels) return std::nullopt;
      return plist_get_node_type(node) == PLIST_ARRAY ? arrayToValue(node, depth)
                                                      : dictionaryToValue(node, depth);
    default:
      return std::nullopt;
  }
}

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The offsets of the objects of a binary property list, from its offset table; nothing when the
// table is not whole.
std::optional<std::vector<std::uint64_t>> objectOffsets(std::string_view bytes) {
  constexpr std::size_t kTrailerSize = 32;
  if (bytes.size() < 8 + kTrailerSize) return std::nullopt;
  const std::size_t trailer = bytes.size() - kTrailerSize;
  const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  const std::uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
  const std::uint64_t tableStart = bigEndian(bytes, trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || tableStart > trailer ||
      objectCount > (trailer - tableStart) / offsetSize)
    return std::nullopt;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objectCount);
  for (std::uint64_t i = 0; i < objectCount; ++i) {
    const std::uint64_t at = bigEndian(bytes, tableStart + i * offsetSize, offsetSize);
    if (at < 8 || at >= tableStart) return std::nullopt;
    offsets.push_back(at);
  }
  return offsets;
}

// The seconds since the reference date of a date node, exactly. libplist keeps them exactly but
// hands out whole seconds and truncated microseconds without the sign of a date in the second
// before 2001; its binary form of the node holds the number itself.
std::optional<double> dateSeconds(plist_t node) {
  PlistPtr holder(plist_new_array());
  plist_array_append_item(holder.get(), plist_copy(node));
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_bin(holder.get(), &raw, &length);
  if (!raw) return std::nullopt;
  const std::string bytes(raw, length);
  plist_to_bin_free(raw);
  std::optional<std::vector<std::uint64_t>> offsets = objectOffsets(bytes);
  if (!offsets) return std::nullopt;
  for (std::uint64_t at : *offsets)
    if (static_cast<unsigned char>(bytes[at]) == 0x33 && at + 9 <= bytes.size())
      return std::bit_cast<double>(bigEndian(bytes, at + 1, 8));
  return std::nullopt;
}

// Whether no string object of a binary property list holds a NUL character. libplist aborts on a
// string or key with one when it is asked for its text, so a file is checked before that. False
// too when the object table is not whole (libplist refuses such a file as well).
bool binaryStringsHoldNoNul(std::string_view bytes) {
  std::optional<std::vector<std::uint64_t>> offsets = objectOffsets(bytes);
  if (!offsets) return false;
  const std::size_t tableStart = bigEndian(bytes, bytes.size() - 8, 8);
  for (std::uint64_t at : *offsets) {
    const auto marker = static_cast<unsigned char>(bytes[at]);
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) continue;  // ASCII and UTF-16 strings
    std::uint64_t count = marker & 0xF;
    std::size_t start = at + 1;
    if (count == 0xF) {
      if (start >= tableStart) return false;
      const auto lengthMarker = static_cast<unsigned char>(bytes[start]);
      const std::size_t lengthSize = std::size_t{1} << (lengthMarker & 0xF);
      if ((lengthMarker >> 4) != 0x1 || lengthSize > 8 || start + 1 + lengthSize > tableStart)
        return false;
      count = bigEndian(bytes, start + 1, lengthSize);
      start += 1 + lengthSize;
    }
    const std::uint64_t unit = kind == 0x5 ? 1 : 2;
    if (count > (tableStart - start) / unit) return false;
    for (std::uint64_t c = 0; c < count; ++c)
      if (bigEndian(bytes, start + c * unit, unit) == 0) return false;
  }
  return true;
}

}  // namespace

std::optional<Value> valueFromPlistData(std::string_view bytes, BinaryPlistLayout* layout) {
  if (bytes.starts_with("bplist00")) return readBinaryPlist(bytes, layout);
  if (layout) *layout = BinaryPlistLayout();
  return valueFromPlistDataByLibplist(bytes);
}

std::optional<Value> valueFromPlistData(std::shared_ptr<const std::string> bytes,
                                        BinaryPlistLayout* layout) {
  if (bytes->starts_with("bplist00")) return readBinaryPlist(std::move(bytes), layout);
  return valueFromPlistData(std::string_view(*bytes), layout);
}

std::optional<Value> valueFromPlistDataByLibplist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  if (bytes.starts_with("bplist00") ? !binaryStringsHoldNoNul(bytes)
                                    : bytes.find('\0') != std::string_view::npos)
    return std::nullopt;  // XML text has no NUL character at all
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistPtr owner(root);
  if (!root) return std::nullopt;
  return toValue(root, 0);
}

std::optional<std::string> binaryPlistData(const Value& value) {
  if (!isStorableValue(value, kMaxNestingLevels + 1)) return std::nullopt;
  return writeBinaryPlist(value);
}

}  // namespace vantrel
