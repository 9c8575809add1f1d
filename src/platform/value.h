#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class Value;
class ValueArray;
class ValueDictionary;

// The deepest nesting of arrays and dictionaries that a JSON text and a stored value may have
// ("[[1]]" has two levels). One limit for both, so that whatever a reply carries can be stored.
constexpr int kMaxNestingLevels = 512;

// The containers from which a Value is built; a Value keeps their content in a form of its own
// (ValueArray, ValueDictionary), which converts back to them.
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;
using Data = std::vector<std::uint8_t>;

// A point in time: seconds since the Unix epoch.
struct Date {
  double secondsSince1970 = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

namespace value_detail {

// What keeps the text, data or container of a Value alive: one per value built from a string,
// data or container, or one for a whole document read from a text, whose values all live in it.
// Counted by the Values that refer to it, from any thread.
class Owner {
 public:
  Owner() = default;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~Owner() = default;

 private:
  std::atomic<std::size_t> references_{1};
};

class Arena;
class Document;
class LazyContainer;

}  // namespace value_detail

// A property-list value: null, boolean, integer, real, string, date, data, array or dictionary.
//
// Strings, data, arrays and dictionaries are immutable and shared: copying a Value that holds a
// large list is cheap, and a reader gets the list "as received" without a deep copy. To change
// one, convert it to its container (`Array copy = *value.asArray();`), change that and build a new
// Value. A value taken out of a container (a list of a decoded reply) keeps what it needs alive
// by itself, after the container is gone.
//
// Values are safe to read from several threads at once.
class Value {
 public:
  enum class Type : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    String,
    Date,
    Data,
    Array,
    Dictionary
  };

  Value() = default;
  Value(std::nullptr_t) : Value() {}
  Value(bool b) : type_(Type::Boolean) { storage_.boolean = b; }
  Value(int i) : Value(std::int64_t{i}) {}
  Value(std::int64_t i) : type_(Type::Integer) { storage_.integer = i; }
  Value(double d) : type_(Type::Real) { storage_.real = d; }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string s);
  Value(std::string_view s);
  Value(Date d) : type_(Type::Date) { storage_.date = d; }
  Value(Data d);
  Value(Array a);
  Value(Dictionary d);

  Value(const Value& other)
      : type_(other.type_),
        holding_(other.holding_),
        length_(other.length_),
        storage_(other.storage_) {
    if (holding_ != Holding::Nothing) retainOwner();
  }
  Value(Value&& other) noexcept
      : type_(other.type_),
        holding_(other.holding_),
        length_(other.length_),
        storage_(other.storage_) {
    other.type_ = Type::Null;
    other.holding_ = Holding::Nothing;
  }
  Value& operator=(Value other) noexcept {
    swap(other);
    return *this;
  }
  ~Value() {
    if (holding_ == Holding::Counted) releaseOwner();
  }
  void swap(Value& other) noexcept {
    std::swap(type_, other.type_);
    std::swap(holding_, other.holding_);
    std::swap(length_, other.length_);
    std::swap(storage_, other.storage_);
  }

  Type type() const { return type_; }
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

  // Typed access: nothing (null) when the value is of another type. What they give lives as long
  // as this value or a copy of it.
  std::optional<std::string_view> asString() const;
  const Date* asDate() const { return isDate() ? &storage_.date : nullptr; }
  const Data* asData() const;
  const ValueArray* asArray() const;
  const ValueDictionary* asDictionary() const;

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
  friend class value_detail::Arena;

  // Whether the value refers to an owner, and whether it counts in the owner's references (a
  // value inside a document does not: the document lives as long as any value counts in it).
  enum class Holding : std::uint8_t { Nothing, Counted, Borrowed };
  static constexpr std::size_t kInlineText = 16;

  struct Reference {
    const void* target;  // the text's characters, the Data, the ValueArray or the ValueDictionary
    value_detail::Owner* owner;
  };
  union Storage {
    Storage() : reference{nullptr, nullptr} {}
    bool boolean;
    std::int64_t integer;
    double real;
    Date date;
    Reference reference;
    char text[kInlineText];  // a string of up to kInlineText bytes, held in the value itself
  };

  void retainOwner();
  void releaseOwner();

  // A copy that does not count in the owner.
  struct Uncounted {};
  Value(Uncounted, const Value& other)
      : type_(other.type_),
        holding_(other.holding_),
        length_(other.length_),
        storage_(other.storage_) {}

  Value(Type type, Holding holding, std::uint32_t length, Reference reference)
      : type_(type), holding_(holding), length_(length) {
    storage_.reference = reference;
  }

  // `length_` of an array or dictionary whose target is a value_detail::LazyContainer.
  static constexpr std::uint32_t kLazy = 1;

  Type type_ = Type::Null;
  Holding holding_ = Holding::Nothing;
  std::uint32_t length_ = 0;  // of a string; of a container, 0 or kLazy
  Storage storage_;
};

// The members of a dictionary are key-value pairs in the order of their keys, each key once.
struct Member {
  std::string_view first;
  Value second;
};

// The elements of an array value.
class ValueArray {
 public:
  using value_type = Value;
  using const_iterator = const Value*;
  using iterator = const Value*;

  constexpr ValueArray(const Value* elements, std::size_t size)
      : elements_(elements), size_(size) {}

  const Value* begin() const { return elements_; }
  const Value* end() const { return elements_ + size_; }
  const Value* data() const { return elements_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Value& operator[](std::size_t index) const { return elements_[index]; }
  const Value& front() const { return elements_[0]; }
  const Value& back() const { return elements_[size_ - 1]; }

  operator Array() const { return Array(begin(), end()); }

  friend bool operator==(const ValueArray& a, const ValueArray& b);

 private:
  const Value* elements_;
  std::size_t size_;
};

// The members of a dictionary value, in the order of their keys.
class ValueDictionary {
 public:
  using value_type = Member;
  using const_iterator = const Member*;
  using iterator = const Member*;

  constexpr ValueDictionary(const Member* members, std::size_t size)
      : members_(members), size_(size) {}

  const Member* begin() const { return members_; }
  const Member* end() const { return members_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The member of that key, or end().
  const Member* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // The value of that key; std::out_of_range when there is none.
  const Value& at(std::string_view key) const;

  operator Dictionary() const;

  friend bool operator==(const ValueDictionary& a, const ValueDictionary& b);

 private:
  const Member* members_;
  std::size_t size_;
};

namespace value_detail {

// Whether key `a` comes before key `b` in a dictionary's order. Keys mostly differ in their first
// byte, which decides here without a call.
inline bool keyBefore(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// Sorts the members of a dictionary being read by key; of equal keys the last one stays, as a
// reader keeps the last of repeated keys. The number left.
std::size_t sortedKeepingLast(Member* members, std::size_t count);

// What makes the elements of a document's lazy containers (Arena::lazyArray, lazyDictionary)
// from the sources they were made with. Kept by the document; runs once per container, one run
// at a time per document, and may fail only by std::bad_alloc.
class LazyBuilder {
 public:
  virtual ~LazyBuilder() = default;
  virtual ValueArray buildArray(std::uint64_t source, Arena& arena) const = 0;
  virtual ValueDictionary buildDictionary(std::uint64_t source, Arena& arena) const = 0;
};

// An array or dictionary of a document whose elements are made when they are first asked for,
// from whichever thread asks first.
class LazyContainer {
 public:
  explicit LazyContainer(std::uint64_t source) : source_(source) {}
  LazyContainer(const LazyContainer&) = delete;
  LazyContainer& operator=(const LazyContainer&) = delete;

  // `document`: the owner of the value that refers to it.
  const ValueArray* array(Owner& document) const {
    if (!built_.load(std::memory_order_acquire)) build(document, false);
    return &view_.array;
  }
  const ValueDictionary* dictionary(Owner& document) const {
    if (!built_.load(std::memory_order_acquire)) build(document, true);
    return &view_.dictionary;
  }

 private:
  friend class Document;
  void build(Owner& document, bool dictionary) const;

  union View {
    constexpr View() : array(nullptr, 0) {}
    ValueArray array;
    ValueDictionary dictionary;
  };
  const std::uint64_t source_;
  // Set once, under the document's lock, before built_.
  mutable View view_;
  mutable std::atomic<bool> built_{false};
};

// Builds the values of one document (a JSON text or a property list read) in one region of
// memory that they share: no allocation per value and one release for all of them. Values made
// here may only be placed into the arena's own elements and members; `take` gives the one value
// that leaves it. The document may hold containers whose elements its builder makes later, when
// they are first asked for (lazyArray, lazyDictionary), in the same region.
class Arena {
 public:
  // `expectedBytes`: about how much the document will need (the size of its text serves).
  explicit Arena(std::size_t expectedBytes);
  // Leaves its place in the document for whatever builds there later; the arena that made the
  // document lets go of it.
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Inline, as they run for every value of a document.
  Value string(std::string_view text) {
    if (text.size() <= Value::kInlineText) return Value(text);
    return Value(Value::Type::String, Value::Holding::Borrowed,
                 static_cast<std::uint32_t>(text.size()), {copy(text), owner_});
  }
  std::string_view key(std::string_view text) {
    return text.empty() ? std::string_view() : std::string_view(copy(text), text.size());
  }
  // A string of a text the document keeps (keepText): referred to where it lies, not copied.
  // The text has at least Value::kInlineText readable bytes from the string's start on.
  Value stringInText(std::string_view text) {
    if (text.size() > Value::kInlineText)
      return Value(Value::Type::String, Value::Holding::Borrowed,
                   static_cast<std::uint32_t>(text.size()), {text.data(), owner_});
    Value inlined;
    inlined.type_ = Value::Type::String;
    inlined.length_ = static_cast<std::uint32_t>(text.size());
    std::memcpy(inlined.storage_.text, text.data(), Value::kInlineText);
    return inlined;
  }
  // Keeps `text` as long as the document, for the strings and keys that lie in it.
  void keepText(std::unique_ptr<std::uint8_t[]> text);
  // Room for `count` values or members, to be constructed in place.
  Value* elements(std::size_t count) {
    return static_cast<Value*>(allocate(count * sizeof(Value)));
  }
  Member* members(std::size_t count) {
    return static_cast<Member*>(allocate(count * sizeof(Member)));
  }
  Value array(const ValueArray& elements) { return array(elements.data(), elements.size()); }
  Value dictionary(const ValueDictionary& members) {
    return dictionary(members.begin(), members.size());
  }
  Value array(const Value* elements, std::size_t count) {
    if (count == 0) return Value(Array());
    auto* array = new (allocate(sizeof(ValueArray))) ValueArray(elements, count);
    return Value(Value::Type::Array, Value::Holding::Borrowed, 0, {array, owner_});
  }
  Value dictionary(const Member* members, std::size_t count) {
    if (count == 0) return Value(Dictionary());
    auto* dictionary = new (allocate(sizeof(ValueDictionary))) ValueDictionary(members, count);
    return Value(Value::Type::Dictionary, Value::Holding::Borrowed, 0, {dictionary, owner_});
  }
  // Data, kept with the document.
  Value data(const std::uint8_t* bytes, std::size_t size);
  // An array or dictionary whose elements the document's builder (keepBuilder) makes from
  // `source` when they are first asked for.
  Value lazyArray(std::uint64_t source) { return lazy(Value::Type::Array, source); }
  Value lazyDictionary(std::uint64_t source) { return lazy(Value::Type::Dictionary, source); }
  void keepBuilder(std::unique_ptr<LazyBuilder> builder);
  // Another reference to a value made here, for another place in the arena (a copy of it would
  // count in the document and keep it alive for good).
  Value share(const Value& value) { return Value(Value::Uncounted{}, value); }
  // The value, counted as a reference to the document: it and everything it holds live as long
  // as it or a copy of any part of it.
  Value take(const Value& value) { return value; }

 private:
  friend class Document;
  // An arena that builds more of the document later, without a reference of its own.
  explicit Arena(Document& document);

  Value lazy(Value::Type type, std::uint64_t source) {
    auto* container = new (allocate(sizeof(LazyContainer))) LazyContainer(source);
    return Value(type, Value::Holding::Borrowed, Value::kLazy, {container, owner_});
  }
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left_) return allocateInNewBlock(bytes);
    void* place = next_;
    next_ += bytes;
    left_ -= bytes;
    return place;
  }
  void* allocateInNewBlock(std::size_t bytes);
  const char* copy(std::string_view text) {
    char* chars = static_cast<char*>(allocate(text.size()));
    std::memcpy(chars, text.data(), text.size());
    return chars;
  }

  Document* document_;
  Owner* owner_;
  const bool ownsDocument_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace value_detail

// A readable rendering for test failure messages and logs of non-secret values.
std::string describe(const Value& value);

}  // namespace vantrel
