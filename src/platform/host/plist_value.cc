#include "platform/host/plist_value.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace vantrel {

namespace {

// libplist counts dates in seconds since 2001-01-01, the platform's reference date.
constexpr double kReferenceDateSince1970 = 978307200;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocDeleter>;

std::optional<Value> toValue(plist_t node, int depth);

std::optional<Value> arrayToValue(plist_t node, int depth) {
  Array array;
  const uint32_t size = plist_array_get_size(node);
  array.reserve(size);
  // Through the iterator: finding an item by its index walks the array from its start, which
  // makes reading a long list (a million names) take hours.
  plist_array_iter iterator = nullptr;
  plist_array_new_iter(node, &iterator);
  if (!iterator) return size == 0 ? std::optional<Value>(Value(std::move(array))) : std::nullopt;
  std::unique_ptr<void, void (*)(void*)> iteratorOwner(iterator, std::free);
  for (uint32_t i = 0; i < size; ++i) {
    plist_t item = nullptr;
    plist_array_next_item(node, iterator, &item);
    if (!item) return std::nullopt;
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
    if (!key) return std::nullopt;
    auto element = toValue(item, depth + 1);
    if (!element) return std::nullopt;
    dictionary.insert_or_assign(std::string(key.get()), std::move(*element));
  }
  return Value(std::move(dictionary));
}

std::optional<Value> toValue(plist_t node, int depth) {
  // Nesting this deep only comes from damaged or hostile input; stop before the stack does.
  if (!node || depth > 512) return std::nullopt;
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
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      MallocString text(raw);
      return Value(std::string(text ? text.get() : ""));
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return Value(Date{kReferenceDateSince1970 + seconds + microseconds / 1e6});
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
      return arrayToValue(node, depth);
    case PLIST_DICT:
      return dictionaryToValue(node, depth);
    default:
      return std::nullopt;
  }
}

plist_t dateNode(const Date& date) {
  double since2001 = date.secondsSince1970 - kReferenceDateSince1970;
  constexpr double lowest = std::numeric_limits<int32_t>::min();
  constexpr double highest = std::numeric_limits<int32_t>::max();
  if (!std::isfinite(since2001)) since2001 = 0;
  since2001 = std::fmin(std::fmax(since2001, lowest), highest);
  double whole = std::floor(since2001);
  auto microseconds = static_cast<int32_t>(std::lround((since2001 - whole) * 1e6));
  if (microseconds >= 1000000) {
    microseconds -= 1000000;
    whole += 1;
  }
  return plist_new_date(static_cast<int32_t>(whole), microseconds);
}

PlistPtr toNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Boolean:
      return PlistPtr(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Type::Integer:
      return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.integerValue())));
    case Value::Type::Real:
      return PlistPtr(plist_new_real(value.doubleValue()));
    case Value::Type::String:
      return PlistPtr(plist_new_string(value.asString()->c_str()));
    case Value::Type::Date:
      return PlistPtr(dateNode(*value.asDate()));
    case Value::Type::Data: {
      const Data& data = *value.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& element : *value.asArray()) {
        PlistPtr node = toNode(element);
        if (!node) return nullptr;
        plist_array_append_item(array.get(), node.release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      PlistPtr dictionary(plist_new_dict());
      for (const auto& [key, element] : *value.asDictionary()) {
        PlistPtr node = toNode(element);
        if (!node) return nullptr;
        plist_dict_set_item(dictionary.get(), key.c_str(), node.release());
      }
      return dictionary;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Value> valueFromPlistData(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistPtr owner(root);
  if (!root) return std::nullopt;
  return toValue(root, 0);
}

std::optional<std::string> binaryPlistData(const Value& value) {
  PlistPtr root = toNode(value);
  if (!root) return std::nullopt;
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  if (!bytes) return std::nullopt;
  std::string result(bytes, length);
  plist_to_bin_free(bytes);
  return result;
}

bool isPropertyListValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return false;
    case Value::Type::Array:
      for (const Value& element : *value.asArray())
        if (!isPropertyListValue(element)) return false;
      return true;
    case Value::Type::Dictionary:
      for (const auto& entry : *value.asDictionary())
        if (!isPropertyListValue(entry.second)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace vantrel
