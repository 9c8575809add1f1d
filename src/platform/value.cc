#include "platform/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>

namespace vantrel {

namespace {

const Value& nullValue() {
  static const Value null;
  return null;
}

std::int64_t truncateToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

bool stringBool(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

const Data* Value::asData() const {
  auto* p = std::get_if<std::shared_ptr<const Data>>(&storage_);
  return p ? p->get() : nullptr;
}

const Array* Value::asArray() const {
  auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
  return p ? p->get() : nullptr;
}

const Dictionary* Value::asDictionary() const {
  auto* p = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  return p ? p->get() : nullptr;
}

bool Value::boolValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(storage_);
    case Type::Integer:
      return std::get<std::int64_t>(storage_) != 0;
    case Type::Real:
      return std::get<double>(storage_) != 0.0;
    case Type::String:
      return stringBool(std::get<std::string>(storage_));
    default:
      return false;
  }
}

std::int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(storage_) ? 1 : 0;
    case Type::Integer:
      return std::get<std::int64_t>(storage_);
    case Type::Real:
      return truncateToInteger(std::get<double>(storage_));
    case Type::String: {
      const std::string& s = std::get<std::string>(storage_);
      std::size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
      // Accumulated as a magnitude that saturates at the limit of its sign, as the platform does.
      const std::uint64_t limit = negative
                                      ? std::uint64_t{1} << 63
                                      : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
      std::uint64_t magnitude = 0;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        if (magnitude > (limit - digit) / 10) {
          magnitude = limit;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      if (!negative) return static_cast<std::int64_t>(magnitude);
      return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
    }
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(storage_) ? 1.0 : 0.0;
    case Type::Integer:
      return static_cast<double>(std::get<std::int64_t>(storage_));
    case Type::Real:
      return std::get<double>(storage_);
    case Type::String: {
      // Locale-independent, like the platform's conversion.
      const std::string& s = std::get<std::string>(storage_);
      std::size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '+') ++i;
      double result = 0;
      std::from_chars(s.data() + i, s.data() + s.size(), result);
      return result;
    }
    default:
      return 0.0;
  }
}

const Value& Value::operator[](std::string_view key) const {
  const Dictionary* d = asDictionary();
  if (!d) return nullValue();
  auto it = d->find(key);
  return it == d->end() ? nullValue() : it->second;
}

const Value& Value::operator[](std::size_t index) const {
  const Array* a = asArray();
  if (!a || index >= a->size()) return nullValue();
  return (*a)[index];
}

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Data:
      return *a.asData() == *b.asData();
    case Value::Type::Array:
      return *a.asArray() == *b.asArray();
    case Value::Type::Dictionary:
      return *a.asDictionary() == *b.asDictionary();
    default:
      return a.storage_ == b.storage_;
  }
}

std::string describe(const Value& value) {
  std::ostringstream out;
  switch (value.type()) {
    case Value::Type::Null:
      out << "null";
      break;
    case Value::Type::Boolean:
      out << (value.boolValue() ? "true" : "false");
      break;
    case Value::Type::Integer:
      out << value.integerValue();
      break;
    case Value::Type::Real:
      out << value.doubleValue();
      break;
    case Value::Type::String:
      out << '"' << *value.asString() << '"';
      break;
    case Value::Type::Date:
      out << "date(" << value.asDate()->secondsSince1970 << ")";
      break;
    case Value::Type::Data:
      out << "data(" << value.asData()->size() << " bytes)";
      break;
    case Value::Type::Array: {
      out << '[';
      const char* sep = "";
      for (const Value& v : *value.asArray()) out << std::exchange(sep, ", ") << describe(v);
      out << ']';
      break;
    }
    case Value::Type::Dictionary: {
      out << '{';
      const char* sep = "";
      for (const auto& [k, v] : *value.asDictionary())
        out << std::exchange(sep, ", ") << k << ": " << describe(v);
      out << '}';
      break;
    }
  }
  return out.str();
}

}  // namespace vantrel
