#include "platform/value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/huge_pages.h"

namespace vantrel {

namespace {

// Lookups return references, so a failed one needs a null that outlives the call.
const Value& nullValue() {
  static const Value null;
  return null;
}

// Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
// first. The upper bound is 2^63, one above the largest integer, hence >= and not >.
std::int64_t truncateToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// The first character after spaces, one sign and any zeros decides: "007" reaches the 7 and is
// true, "0.5" stops at the point and is false.
bool stringBool(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t stringInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulated as a magnitude that saturates at the limit of its sign, as the platform does.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  std::uint64_t magnitude = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    // Tested before multiplying, so the sum cannot wrap. For a positive number with last digit 7
    // the bound is 922337203685477580, which lets 9223372036854775807 through; with last digit 8
    // it is 922337203685477579, and the result saturates.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The smallest integer has no positive counterpart, so a magnitude of 2^63 is answered directly
  // instead of being negated.
  return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
}

double stringDouble(std::string_view s) {
  // Locale-independent, like the platform's conversion.
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // from_chars takes a leading minus but rejects a plus.
  if (i < s.size() && s[i] == '+') ++i;
  // Stays 0 when no number is found; text after the number is ignored, so "3.5kg" gives 3.5.
  double result = 0;
  std::from_chars(s.data() + i, s.data() + s.size(), result);
  return result;
}

// The owners of values built one by one (from a string, data or a container).
class TextOwner final : public value_detail::Owner {
 public:
  explicit TextOwner(std::string text) : text(std::move(text)) {}
  const std::string text;
};

class DataOwner final : public value_detail::Owner {
 public:
  explicit DataOwner(Data data) : data(std::move(data)) {}
  const Data data;
};

// Declaration order matters: elements_ must be initialised before array, which points into its
// buffer.
class ArrayOwner final : public value_detail::Owner {
 public:
  explicit ArrayOwner(Array elements)
      : elements_(std::move(elements)), array(elements_.data(), elements_.size()) {}

 private:
  const Array elements_;

 public:
  const ValueArray array;
};

// Packs the keys end to end in one string, each member viewing its slice: "a" and "bc" become
// "abc" with slices at 0 and 1. The map already iterates in the key order that find() needs.
class DictionaryOwner final : public value_detail::Owner {
 public:
  explicit DictionaryOwner(Dictionary dictionary) {
    std::size_t keyBytes = 0;
    for (const auto& member : dictionary) keyBytes += member.first.size();
    keys_.reserve(keyBytes);
    // All keys are appended before the first view is taken, because growth of keys_ could move the
    // characters.
    for (const auto& member : dictionary) keys_ += member.first;
    members_.reserve(dictionary.size());
    std::size_t offset = 0;
    for (auto& [key, value] : dictionary) {
      members_.push_back(
          Member{std::string_view(keys_).substr(offset, key.size()), std::move(value)});
      offset += key.size();
    }
    dictionary_ = ValueDictionary(members_.data(), members_.size());
  }

  const ValueDictionary& dictionary() const { return dictionary_; }

 private:
  std::string keys_;
  std::vector<Member> members_;
  ValueDictionary dictionary_{nullptr, 0};
};

// Empty containers point at these and have no owner, so they need no allocation of their own.
const ValueArray kEmptyArray(nullptr, 0);
const ValueDictionary kEmptyDictionary(nullptr, 0);

}  // namespace

namespace value_detail {

// The sort must be stable: equal keys then stay in reading order, and the last of each run is the
// latest. For example b=1, a=2, b=3 sorts to a=2, b=1, b=3, and 2 is returned with a=2, b=3 in
// front. Entries past the returned count are leftovers.
std::size_t sortedKeepingLast(Member* members, std::size_t count) {
  const auto byKey = [](const Member& a, const Member& b) { return a.first < b.first; };
  std::stable_sort(members, members + count, byKey);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && members[i + 1].first == members[i].first) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  return kept;
}

// The memory of one document: blocks taken in turn, released together with the document; and
// what builds its lazy containers.
class Document final : public Owner {
 public:
  explicit Document(std::size_t firstBlockBytes) : nextBlockBytes_(firstBlockBytes) {}

  void keepBuilder(std::unique_ptr<LazyBuilder> builder) { builder_ = std::move(builder); }

  void build(const LazyContainer& container, bool dictionary) {
    std::lock_guard lock(buildMutex_);
    if (container.built_.load(std::memory_order_relaxed)) return;
    Arena arena(*this);
    if (dictionary)
      container.view_.dictionary = builder_->buildDictionary(container.source_, arena);
    else
      container.view_.array = builder_->buildArray(container.source_, arena);
    container.built_.store(true, std::memory_order_release);
  }

  // Where the last arena left off in its block, for the next one.
  char* next = nullptr;
  std::size_t left = 0;

  // A new block of at least `bytes` (a multiple of 8).
  std::span<char> block(std::size_t bytes) {
    std::size_t blockBytes = std::max(bytes, nextBlockBytes_);
    nextBlockBytes_ = std::min<std::size_t>(nextBlockBytes_ * 2, std::size_t{64} << 20);
    void* memory = nullptr;
    if (blockBytes >= kLargeBlock) {
      // A large document fills its blocks at once: on large pages (where the system has them)
      // its memory takes a fault per 2 MB instead of one per 4 kB, a good part of building it.
      blockBytes = (blockBytes + kLargePage - 1) / kLargePage * kLargePage;
      memory = std::aligned_alloc(kLargePage, blockBytes);
      if (memory) preferHugePages(memory, blockBytes);
    } else {
      memory = std::malloc(blockBytes);
    }
    std::unique_ptr<char, Free> block(static_cast<char*>(memory));
    if (!block) throw std::bad_alloc();
    blocks_.push_back(std::move(block));
    return {blocks_.back().get(), blockBytes};
  }

  void keepText(std::unique_ptr<std::uint8_t[]> text) { text_ = std::move(text); }
  const Data* keep(Data data) { return &data_.emplace_front(std::move(data)); }

 private:
  // The values in the blocks own nothing outside them, so the blocks are released without
  // destroying each value.
  static constexpr std::size_t kLargePage = kHugePageBytes;
  static constexpr std::size_t kLargeBlock = std::size_t{16} << 20;
  struct Free {
    void operator()(char* memory) const { std::free(memory); }
  };
  std::vector<std::unique_ptr<char, Free>> blocks_;
  std::size_t nextBlockBytes_;
  std::unique_ptr<std::uint8_t[]> text_;
  // Data lives outside the blocks, in containers of its own.
  std::forward_list<Data> data_;
  std::unique_ptr<LazyBuilder> builder_;
  std::mutex buildMutex_;
};

void LazyContainer::build(Owner& document, bool dictionary) const {
  // Only an arena makes lazy containers, and the values referring to them have its document as
  // their owner.
  static_cast<Document&>(document).build(*this, dictionary);
}

Arena::Arena(std::size_t expectedBytes)
    : document_(new Document(std::clamp<std::size_t>(expectedBytes, 4096, std::size_t{64} << 20) /
                             8 * 8)),
      owner_(document_),
      ownsDocument_(true) {}

Arena::Arena(Document& document)
    : document_(&document),
      owner_(&document),
      ownsDocument_(false),
      next_(document.next),
      left_(document.left) {}

Arena::~Arena() {
  document_->next = next_;
  document_->left = left_;
  if (ownsDocument_) document_->release();
}

void Arena::keepBuilder(std::unique_ptr<LazyBuilder> builder) {
  document_->keepBuilder(std::move(builder));
}

void Arena::keepText(std::unique_ptr<std::uint8_t[]> text) {
  document_->keepText(std::move(text));
}

Value Arena::data(const std::uint8_t* bytes, std::size_t size) {
  const Data* data = document_->keep(Data(bytes, bytes + size));
  return Value(Value::Type::Data, Value::Holding::Borrowed, 0, {data, owner_});
}

// Whatever was left of the previous block is abandoned. `bytes` arrives already rounded to 8 by
// allocate(), which keeps next_ aligned.
void* Arena::allocateInNewBlock(std::size_t bytes) {
  const std::span<char> block = document_->block(bytes);
  next_ = block.data() + bytes;
  left_ = block.size() - bytes;
  return block.data();
}

}  // namespace value_detail

// Runs on a fresh copy whose fields are already set. Marking it Counted is what turns a copy of a
// borrowed value into one that keeps the document alive and later releases it.
void Value::retainOwner() {
  storage_.reference.owner->retain();
  holding_ = Holding::Counted;
}

// May delete the owner and, with it, the values it holds.
void Value::releaseOwner() {
  storage_.reference.owner->release();
}

Value::Value(std::string s) : type_(Type::String), length_(static_cast<std::uint32_t>(s.size())) {
  // Short text leaves holding_ at Nothing, so copies touch no counter. asString() repeats this
  // length test to find the characters, so the two must agree.
  if (s.size() <= kInlineText) {
    std::memcpy(storage_.text, s.data(), s.size());
    return;
  }
  auto* owner = new TextOwner(std::move(s));
  holding_ = Holding::Counted;
  // Points at the owner's string, since `s` has been moved from.
  storage_.reference = {owner->text.data(), owner};
}

Value::Value(std::string_view s)
    : type_(Type::String), length_(static_cast<std::uint32_t>(s.size())) {
  if (s.size() <= kInlineText) {
    std::memcpy(storage_.text, s.data(), s.size());
    return;
  }
  auto* owner = new TextOwner(std::string(s));
  holding_ = Holding::Counted;
  storage_.reference = {owner->text.data(), owner};
}

Value::Value(Data d) : type_(Type::Data), holding_(Holding::Counted) {
  auto* owner = new DataOwner(std::move(d));
  storage_.reference = {&owner->data, owner};
}

Value::Value(Array a) : type_(Type::Array) {
  if (a.empty()) {
    storage_.reference = {&kEmptyArray, nullptr};
    return;
  }
  auto* owner = new ArrayOwner(std::move(a));
  holding_ = Holding::Counted;
  storage_.reference = {&owner->array, owner};
}

Value::Value(Dictionary d) : type_(Type::Dictionary) {
  if (d.empty()) {
    storage_.reference = {&kEmptyDictionary, nullptr};
    return;
  }
  auto* owner = new DictionaryOwner(std::move(d));
  holding_ = Holding::Counted;
  storage_.reference = {&owner->dictionary(), owner};
}

// A view of at most 16 bytes points into this Value object itself; a longer one points into the
// owner's text.
std::optional<std::string_view> Value::asString() const {
  if (!isString()) return std::nullopt;
  if (length_ <= kInlineText) return std::string_view(storage_.text, length_);
  return std::string_view(static_cast<const char*>(storage_.reference.target), length_);
}

const Data* Value::asData() const {
  return isData() ? static_cast<const Data*>(storage_.reference.target) : nullptr;
}

const ValueArray* Value::asArray() const {
  if (!isArray()) return nullptr;
  if (length_ == kLazy)
    return static_cast<const value_detail::LazyContainer*>(storage_.reference.target)
        ->array(*storage_.reference.owner);
  return static_cast<const ValueArray*>(storage_.reference.target);
}

const ValueDictionary* Value::asDictionary() const {
  if (!isDictionary()) return nullptr;
  if (length_ == kLazy)
    return static_cast<const value_detail::LazyContainer*>(storage_.reference.target)
        ->dictionary(*storage_.reference.owner);
  return static_cast<const ValueDictionary*>(storage_.reference.target);
}

bool Value::boolValue() const {
  switch (type()) {
    case Type::Boolean:
      return storage_.boolean;
    case Type::Integer:
      return storage_.integer != 0;
    case Type::Real:
      // NaN differs from 0.0 and so reads as true, although integerValue() makes it 0.
      return storage_.real != 0.0;
    case Type::String:
      return stringBool(*asString());
    default:
      return false;
  }
}

std::int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Boolean:
      return storage_.boolean ? 1 : 0;
    case Type::Integer:
      return storage_.integer;
    case Type::Real:
      return truncateToInteger(storage_.real);
    case Type::String:
      // Reads digits only, so "1e3" is 1 here but 1000 in doubleValue().
      return stringInteger(*asString());
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Boolean:
      return storage_.boolean ? 1.0 : 0.0;
    case Type::Integer:
      // Beyond 2^53 not every integer has an exact double: 9007199254740993 becomes
      // 9007199254740992.
      return static_cast<double>(storage_.integer);
    case Type::Real:
      return storage_.real;
    case Type::String:
      return stringDouble(*asString());
    default:
      return 0.0;
  }
}

// A miss yields a null that can be subscripted again, so chained lookups need no checks between
// steps.
const Value& Value::operator[](std::string_view key) const {
  const ValueDictionary* d = asDictionary();
  if (!d) return nullValue();
  const Member* member = d->find(key);
  return member == d->end() ? nullValue() : member->second;
}

const Value& Value::operator[](std::size_t index) const {
  const ValueArray* a = asArray();
  if (!a || index >= a->size()) return nullValue();
  return (*a)[index];
}

// Types must match first, so integer 1 differs from real 1.0 and from true. Containers compare
// recursively.
bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.storage_.boolean == b.storage_.boolean;
    case Value::Type::Integer:
      return a.storage_.integer == b.storage_.integer;
    case Value::Type::Real:
      return a.storage_.real == b.storage_.real;
    case Value::Type::String:
      return *a.asString() == *b.asString();
    case Value::Type::Date:
      return *a.asDate() == *b.asDate();
    case Value::Type::Data:
      return *a.asData() == *b.asData();
    case Value::Type::Array:
      return *a.asArray() == *b.asArray();
    case Value::Type::Dictionary:
      return *a.asDictionary() == *b.asDictionary();
  }
  return false;
}

bool operator==(const ValueArray& a, const ValueArray& b) {
  // The four-iterator form also compares lengths.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

const Member* ValueDictionary::find(std::string_view key) const {
  const Member* member = std::lower_bound(
      begin(), end(), key, [](const Member& m, std::string_view k) { return m.first < k; });
  // lower_bound stops at the first key not less than the one sought: "b" in {a, c} lands on c, so
  // the match must be confirmed.
  return member != end() && member->first == key ? member : end();
}

const Value& ValueDictionary::at(std::string_view key) const {
  const Member* member = find(key);
  if (member == end()) throw std::out_of_range("no such key in the dictionary");
  return member->second;
}

ValueDictionary::operator Dictionary() const {
  Dictionary copy;
  // Members arrive sorted, so the end hint makes each insertion constant time. Keys are copied
  // into strings of their own, while values share their content.
  for (const Member& member : *this) copy.emplace_hint(copy.end(), member.first, member.second);
  return copy;
}

bool operator==(const ValueDictionary& a, const ValueDictionary& b) {
  // Both sides are sorted with unique keys, so comparing position by position is enough.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Member& x, const Member& y) {
    return x.first == y.first && x.second == y.second;
  });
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
      // Default stream precision applies: 1234567.0 prints as 1.23457e+06, and 1.0 prints as 1.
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
      // exchange yields the empty separator once and ", " from then on, giving [1, 2].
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
