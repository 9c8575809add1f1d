#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel {

class Value;

// The deepest nesting of arrays and dictionaries that a JSON text and a stored value may have
// ("[[1]]" has two levels). One limit for both, so that whatever a reply carries can be stored.
constexpr int kMaxNestingLevels = 512;

using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;
using Data = std::vector<std::uint8_t>;

// A point in time: seconds since the Unix epoch.
struct Date {
  double secondsSince1970 = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// A property-list value: null, boolean, integer, real, string, date, data, array or dictionary.
//
// Arrays and dictionaries are immutable and shared: copying a Value that holds a large list is
// cheap, and a reader gets the list "as received" without a deep copy. To change one, take a copy
// of the container (`asArray()`), change it and build a new Value.
//
// Values are safe to read from several threads at once.
class Value {
 public:
  enum class Type { Null, Boolean, Integer, Real, String, Date, Data, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : storage_(b) {}
  Value(int i) : storage_(std::int64_t{i}) {}
  Value(std::int64_t i) : storage_(i) {}
  Value(double d) : storage_(d) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(Date d) : storage_(d) {}
  Value(Data d) : storage_(std::make_shared<const Data>(std::move(d))) {}
  Value(Array a) : storage_(std::make_shared<const Array>(std::move(a))) {}
  Value(Dictionary d) : storage_(std::make_shared<const Dictionary>(std::move(d))) {}

  Type type() const { return static_cast<Type>(storage_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBoolean() const { return type() == Type::Boolean; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  // Booleans count as numbers, as the platform's number values do.
  bool isNumber() const { return isBoolean() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isDate() const { return type() == Type::Date; }
  bool isData() const { return type() == Type::Data; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Typed access: null when the value is of another type.
  const std::string* asString() const { return std::get_if<std::string>(&storage_); }
  const Date* asDate() const { return std::get_if<Date>(&storage_); }
  const Data* asData() const;
  const Array* asArray() const;
  const Dictionary* asDictionary() const;

  // The platform's lenient conversions, under which a missing value reads as false, 0 or empty:
  // numbers convert among themselves (reals truncate toward zero), a string converts by its leading
  // number ("12abc" is 12, "yes"/"true" are true), everything else is false or 0.
  bool boolValue() const;
  std::int64_t integerValue() const;
  double doubleValue() const;

  // Dictionary member, or null when this is not a dictionary or has no such key.
  const Value& operator[](std::string_view key) const;
  // Array element, or null when this is not an array or the index is out of range.
  const Value& operator[](std::size_t index) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Date,
               std::shared_ptr<const Data>, std::shared_ptr<const Array>,
               std::shared_ptr<const Dictionary>>
      storage_;
};

// A readable rendering for test failure messages and logs of non-secret values.
std::string describe(const Value& value);

}  // namespace vantrel
