// readJsonInPlace: one pass over the text that builds the values as it goes, without a parsed
// document in between. Strings and keys stay where they lie in the text (unescaped there, which
// only ever shortens them), and the document keeps the text. What is accepted, and the values
// read, are those of readJson: the same numbers through the parser's own number reading, the
// same string, literal, nesting and UTF-8 rules.

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/json_text.h"
#include "platform/utf8.h"

namespace vantrel {

namespace {

using value_detail::Arena;

// Whitespace and the structural characters: what may follow a number or a literal.
constexpr std::array<bool, 256> kDelimiters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view(" \t\n\r,:[]{}")) table[c] = true;
  return table;
}();

constexpr std::array<bool, 256> kWhitespace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view(" \t\n\r")) table[c] = true;
  return table;
}();

constexpr std::array<bool, 256> kNumberCharacters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("0123456789+-.eE")) table[c] = true;
  return table;
}();

// The value of a hexadecimal digit, or a value with high bits set for any other character.
constexpr std::array<std::uint32_t, 256> kHexDigits = [] {
  std::array<std::uint32_t, 256> table{};
  table.fill(0xFFFF0000u);
  for (unsigned c = 0; c < 10; ++c) table['0' + c] = c;
  for (unsigned c = 0; c < 6; ++c) table['a' + c] = table['A' + c] = 10 + c;
  return table;
}();

// Receives the parser's number reading, constructing the value in a room of the value stack;
// copies of it write to the same room.
struct NumberWriter {
  Value* room;
  void append_s64(std::int64_t integer) { new (room) Value(integer); }
  // Integers beyond the signed 64 bits are reals, as readJson has them.
  void append_u64(std::uint64_t integer) { new (room) Value(static_cast<double>(integer)); }
  void append_double(double real) { new (room) Value(real); }
  void skip_double() {}
};

// The values of the arrays and objects being read, innermost last. Each is constructed once in
// the room `next` gives and counted by `add`, so that nothing is moved before its container is
// done. The room comes in chunks that stay where they are: growing never copies the values, nor
// leaves a freed copy of them behind while the document is still being read. The values are of
// the arena or plain ones, which own nothing: they are dropped without being destroyed.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() {
    for (Value* chunk : chunks_) std::allocator<Value>().deallocate(chunk, kChunkValues);
  }

  Value* next() {
    if (top_ == chunkEnd_) nextChunk();
    return top_;
  }
  void add() {
    ++top_;
    ++size_;
  }
  std::size_t size() const { return size_; }
  Value& at(std::size_t index) { return chunks_[index / kChunkValues][index % kChunkValues]; }
  const Value& top() const { return top_[-1]; }
  // Calls `visit` with each value from `first` on, in order.
  template <typename Visit>
  void forEach(std::size_t first, Visit&& visit) {
    while (first < size_) {
      Value* value = &at(first);
      const std::size_t inChunk = std::min(kChunkValues - first % kChunkValues, size_ - first);
      for (Value* end = value + inChunk; value != end; ++value) visit(*value);
      first += inChunk;
    }
  }
  void truncate(std::size_t size) {
    size_ = size;
    chunk_ = size / kChunkValues;
    if (chunk_ == chunks_.size()) {
      top_ = chunkEnd_ = nullptr;
    } else {
      top_ = chunks_[chunk_] + size % kChunkValues;
      chunkEnd_ = chunks_[chunk_] + kChunkValues;
    }
  }

 private:
  static constexpr std::size_t kChunkValues = 8192;

  void nextChunk() {
    chunk_ = size_ / kChunkValues;
    if (chunk_ == chunks_.size()) chunks_.push_back(std::allocator<Value>().allocate(kChunkValues));
    top_ = chunks_[chunk_];
    chunkEnd_ = top_ + kChunkValues;
  }

  std::vector<Value*> chunks_;
  std::size_t chunk_ = 0;
  std::size_t size_ = 0;
  Value* top_ = nullptr;
  Value* chunkEnd_ = nullptr;
};

// Where the next character that ends a plain run of string bytes lies: a quote, a backslash or
// a control character (the end of the text is a NUL). `high` collects the bytes beyond ASCII
// before it.
#if defined(__SSE2__)
inline char* nextStringStop(char* s, bool& high) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  for (;; s += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes));
    const unsigned stopBits = static_cast<unsigned>(_mm_movemask_epi8(stops));
    const unsigned highBits = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (stopBits != 0) {
      high |= (highBits & (stopBits - 1) & ~stopBits) != 0;
      return s + __builtin_ctz(stopBits);
    }
    high |= highBits != 0;
  }
}
#else
inline char* nextStringStop(char* s, bool& high) {
  for (;; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\' || c < 0x20) return s;
    high |= c >= 0x80;
  }
}
#endif

class InPlaceReader {
 public:
  // `text` holds `size` bytes followed by kJsonPadding NUL bytes.
  InPlaceReader(char* text, std::size_t size, Arena& arena)
      : begin_(text), end_(text + size), arena_(arena) {}

  // The value of the whole text; nothing when it is not JSON.
  std::optional<Value> read(bool containersOnly) {
    char* p = skipWhitespace(begin_);
    if (*p == '[' || *p == '{')
      p = value(p, 0);
    else if (containersOnly || p == end_)
      return std::nullopt;
    else
      p = scalarAtTheTop(p);
    if (!p || skipWhitespace(p) != end_) return std::nullopt;
    return arena_.take(values_.at(0));
  }

  // Whether a value read refers into the text (a string or a key lies there).
  bool refersToText() const { return refersToText_; }

 private:
  // Every reading step takes the position in the text and gives the one after what it read, or
  // null when the text is not JSON there. (The position passed along stays in a register, which
  // a member would not, as every byte written might change it.)

  static char* skipWhitespace(char* p) {
    if (static_cast<unsigned char>(*p) > ' ') return p;
    while (kWhitespace[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // Reads the value at p onto the value stack.
  char* value(char* p, int depth) {
    if (*p == '"') return stringValue(p);
    if (*p == '{') return object(p, depth + 1);
    if (*p == '[') return array(p, depth + 1);
    return scalar(p);
  }

  char* stringValue(char* p) {
    char* textEnd;
    char* const after = string(p, textEnd);
    if (!after) return nullptr;
    const std::string_view text(p + 1, static_cast<std::size_t>(textEnd - (p + 1)));
    if (!text.empty()) refersToText_ = true;
    new (values_.next()) Value(arena_.stringInText(text));
    values_.add();
    return after;
  }

  char* scalar(char* p) {
    switch (*p) {
      case 't':
        return literal(p, "true", Value(true));
      case 'f':
        return literal(p, "false", Value(false));
      case 'n':
        return literal(p, "null", Value());
      default:
        return number(p);
    }
  }

  char* literal(char* p, std::string_view word, Value literalValue) {
    if (std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
    p += word.size();
    if (p != end_ && !kDelimiters[static_cast<unsigned char>(*p)]) return nullptr;
    new (values_.next()) Value(std::move(literalValue));
    values_.add();
    return p;
  }

  char* number(char* p) {
    NumberWriter writer{values_.next()};
    if (simdjson::builtin::numberparsing::parse_number(reinterpret_cast<const std::uint8_t*>(p),
                                                       writer) != simdjson::SUCCESS &&
        !longInteger(p, writer))
      return nullptr;
    while (kNumberCharacters[static_cast<unsigned char>(*p)]) ++p;
    values_.add();
    return p;
  }

  // An integer beyond 64 bits, which the parser refuses, is read as the real of its digits.
  static bool longInteger(const char* p, NumberWriter& writer) {
    const char* digits = p + (*p == '-');
    const char* end = digits;
    while (*end >= '0' && *end <= '9') ++end;
    if (end == digits || !kDelimiters[static_cast<unsigned char>(*end)]) return false;
    std::string real(p, end);
    real += ".0 ";
    real.append(simdjson::SIMDJSON_PADDING, '\0');
    return simdjson::builtin::numberparsing::parse_number(
               reinterpret_cast<const std::uint8_t*>(real.data()), writer) == simdjson::SUCCESS;
  }

  // A number or a literal as the whole text: read from a copy that a space ends, as the parser
  // reads it.
  char* scalarAtTheTop(char* p) {
    if (*p == '"') return stringValue(p);
    char* last = end_;
    while (kWhitespace[static_cast<unsigned char>(last[-1])]) --last;
    std::string copy(p, last);
    copy += ' ';
    const std::size_t size = copy.size();
    copy.append(kJsonPadding, '\0');
    InPlaceReader scalar(copy.data(), size, arena_);
    char* const after = scalar.scalar(copy.data());
    if (!after || skipWhitespace(after) != scalar.end_) return nullptr;
    new (values_.next()) Value(arena_.share(scalar.values_.at(0)));
    values_.add();
    return last;
  }

  // The string at p (its opening quote), unescaped where it lies: its text ends at `textEnd`.
  // (Inline: most strings are plain, and the call would cost as much as finding their end.)
  [[gnu::always_inline]] char* string(char* p, char*& textEnd) {
    char* const start = p + 1;
    bool high = false;
    char* s = nextStringStop(start, high);
    if (*s == '"') {
      textEnd = s;
      return !high || isValidUtf8({start, static_cast<std::size_t>(s - start)}) ? s + 1 : nullptr;
    }
    if (*s != '\\') return nullptr;  // a control character, or the end of the text
    return escapedString(start, s, high, textEnd);
  }

  [[gnu::noinline]] static char* escapedString(char* start, char* s, bool high, char*& textEnd) {
    char* out = s;
    for (;;) {
      if (!escape(s, out)) return nullptr;
      // The run of plain bytes up to the next stop, moved down to where the text has come to.
      char* const stop = nextStringStop(s, high);
      std::memmove(out, s, static_cast<std::size_t>(stop - s));
      out += stop - s;
      s = stop;
      if (*s == '"') {
        textEnd = out;
        return !high || isValidUtf8({start, static_cast<std::size_t>(out - start)}) ? s + 1
                                                                                    : nullptr;
      }
      if (*s != '\\') return nullptr;
    }
  }

  // The escape at `s` (a backslash), written at `out`; both move past it.
  static bool escape(char*& s, char*& out) {
    char c;
    switch (s[1]) {
      case '"':
      case '\\':
      case '/':
        c = s[1];
        break;
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      case 'u':
        return unicodeEscape(s, out);
      default:
        return false;
    }
    *out++ = c;
    s += 2;
    return true;
  }

  static std::uint32_t hex4(const char* digits) {
    const auto* d = reinterpret_cast<const unsigned char*>(digits);
    return kHexDigits[d[0]] << 12 | kHexDigits[d[1]] << 8 | kHexDigits[d[2]] << 4 |
           kHexDigits[d[3]];
  }

  // \uXXXX, or a surrogate pair of two; a lone surrogate is not text.
  static bool unicodeEscape(char*& s, char*& out) {
    std::uint32_t code = hex4(s + 2);
    if (code > 0xFFFF) return false;
    s += 6;
    if (code >= 0xD800 && code < 0xDC00) {
      if (s[0] != '\\' || s[1] != 'u') return false;
      const std::uint32_t low = hex4(s + 2) - 0xDC00;
      if (low >> 10) return false;
      code = (((code - 0xD800) << 10) | low) + 0x10000;
      s += 6;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    if (code < 0x80) {
      bytes[0] = static_cast<unsigned char>(code);
      out += 1;
    } else if (code < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | code >> 6);
      bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      out += 2;
    } else if (code < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | code >> 12);
      bytes[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      out += 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | code >> 18);
      bytes[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      out += 4;
    }
    return true;
  }

  char* array(char* p, int depth) {
    if (depth > kMaxNestingLevels) return nullptr;
    p = skipWhitespace(p + 1);
    if (*p == ']') {
      new (values_.next()) Value(arena_.array(nullptr, 0));
      values_.add();
      return p + 1;
    }
    const std::size_t first = values_.size();
    for (;;) {
      p = value(p, depth);
      if (!p) return nullptr;
      p = skipWhitespace(p);
      if (*p == ',') {
        p = skipWhitespace(p + 1);
      } else if (*p == ']') {
        break;
      } else {
        return nullptr;
      }
    }
    const std::size_t count = values_.size() - first;
    std::uint64_t hash = 0;
    Kept* const kept = keptFor(first, count, nullptr, depth, hash);
    if (kept && kept->hash == hash) {
      values_.truncate(first);
      new (values_.next()) Value(arena_.share(kept->value));
      values_.add();
      return p + 1;
    }
    Value* element = arena_.elements(count);
    Value* const elements = element;
    values_.forEach(first, [&](const Value& value) { new (element++) Value(arena_.share(value)); });
    values_.truncate(first);
    new (values_.next()) Value(arena_.array(elements, count));
    values_.add();
    if (kept) keep(*kept, hash);
    return p + 1;
  }

  char* object(char* p, int depth) {
    if (depth > kMaxNestingLevels) return nullptr;
    p = skipWhitespace(p + 1);
    if (*p == '}') {
      new (values_.next()) Value(arena_.dictionary(nullptr, 0));
      values_.add();
      return p + 1;
    }
    const std::size_t first = values_.size();
    const std::size_t firstKey = keys_.size();
    bool sorted = true;
    for (;;) {
      if (*p != '"') return nullptr;
      char* keyEnd;
      char* const afterKey = string(p, keyEnd);
      if (!afterKey) return nullptr;
      const std::string_view key(p + 1, static_cast<std::size_t>(keyEnd - (p + 1)));
      if (!key.empty()) refersToText_ = true;
      if (keys_.size() > firstKey && !value_detail::keyBefore(keys_.back(), key)) sorted = false;
      keys_.push_back(key);
      p = skipWhitespace(afterKey);
      if (*p != ':') return nullptr;
      p = value(skipWhitespace(p + 1), depth);
      if (!p) return nullptr;
      p = skipWhitespace(p);
      if (*p == ',') {
        p = skipWhitespace(p + 1);
      } else if (*p == '}') {
        break;
      } else {
        return nullptr;
      }
    }
    std::size_t count = values_.size() - first;
    const std::string_view* keys = keys_.data() + firstKey;
    // (Members out of order are sorted in the arena: such an object is not shared.)
    std::uint64_t hash = 0;
    Kept* const kept = sorted ? keptFor(first, count, keys, depth, hash) : nullptr;
    if (kept && kept->hash == hash) {
      values_.truncate(first);
      keys_.resize(firstKey);
      new (values_.next()) Value(arena_.share(kept->value));
      values_.add();
      return p + 1;
    }
    Member* member = arena_.members(count);
    Member* const members = member;
    values_.forEach(first, [&](const Value& value) {
      new (member) Member{*keys++, arena_.share(value)};
      ++member;
    });
    values_.truncate(first);
    keys_.resize(firstKey);
    if (!sorted) count = value_detail::sortedKeepingLast(members, count);
    new (values_.next()) Value(arena_.dictionary(members, count));
    values_.add();
    if (kept) keep(*kept, hash);
    return p + 1;
  }

  // Small arrays and objects of plain values recur in a document (the same action in every rule
  // of a list): each is kept once, for as long as no other one of the same hash replaces it, and
  // the values equal to it share it, as they may, the values being immutable.

  struct Kept {
    std::uint64_t hash = 0;
    Value value;  // of the arena
  };
  struct Recurrence {
    std::uint32_t looked = 0;
    std::uint32_t recurred = 0;
    std::uint32_t pause = 0;
  };
  static constexpr std::size_t kKeptContainers = 1024;
  static constexpr std::size_t kDepthsTracked = 16;
  static constexpr std::uint32_t kLookupsJudged = 64;
  static constexpr std::uint32_t kPausedContainers = 4096;
  static constexpr std::size_t kMaxSharedEntries = 8;
  static constexpr std::size_t kMaxSharedTextBytes = 64;
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

  static std::uint64_t mixed(std::uint64_t hash, std::uint64_t bits) {
    return (hash ^ bits) * kMultiplier;
  }

  // The text is followed by at least 8 readable bytes, or lies in a value (at most 16 bytes
  // there). The last word is read whole and cut to the text's bytes: copied byte by byte, it
  // would wait for those stores when read.
  static std::uint64_t textHash(std::uint64_t hash, std::string_view text) {
    hash = mixed(hash, text.size());
    std::uint64_t word;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::memcpy(&word, text.data() + i, 8);
      hash = mixed(hash, word);
    }
    if (i == text.size()) return hash;
    std::memcpy(&word, text.data() + i, 8);
    const unsigned restBits = static_cast<unsigned>(text.size() - i) * 8;
    if constexpr (std::endian::native == std::endian::little)
      word &= ~std::uint64_t{0} >> (64 - restBits);
    else
      word &= ~std::uint64_t{0} << (64 - restBits);
    return mixed(hash, word);
  }

  // `hash` with the value, or 0 when a container holding it is not shared.
  static std::uint64_t entryHash(std::uint64_t hash, const Value& value) {
    switch (value.type()) {
      case Value::Type::Null:
        return mixed(hash, 1);
      case Value::Type::Boolean:
        return mixed(hash, value.boolValue() ? 2 : 3);
      case Value::Type::Integer:
        return mixed(mixed(hash, 4), static_cast<std::uint64_t>(value.integerValue()));
      case Value::Type::Real:
        return mixed(mixed(hash, 5), std::bit_cast<std::uint64_t>(value.doubleValue()));
      case Value::Type::String: {
        const std::string_view text = *value.asString();
        return text.size() <= kMaxSharedTextBytes ? textHash(mixed(hash, 6), text) : 0;
      }
      case Value::Type::Array:
        return mixed(mixed(hash, 7), reinterpret_cast<std::uintptr_t>(value.asArray()));
      case Value::Type::Dictionary:
        return mixed(mixed(hash, 8), reinterpret_cast<std::uintptr_t>(value.asDictionary()));
      default:
        return 0;
    }
  }

  // The hash of the container of the values from `first` on (with `keys`, an object's), or 0
  // when it is not shared.
  std::uint64_t sharingHash(std::size_t first, std::size_t count, const std::string_view* keys) {
    if (count > kMaxSharedEntries) return 0;
    std::uint64_t hash = keys ? 9 : 10;
    for (std::size_t i = 0; i < count && hash; ++i) {
      if (keys) {
        if (keys[i].size() > kMaxSharedTextBytes) return 0;
        hash = textHash(hash, keys[i]);
      }
      hash = entryHash(hash, values_.at(first + i));
    }
    return hash | (hash == 0);
  }

  // Equal as members of a shared container: plain values equal, containers the same one.
  static bool sameEntry(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
      case Value::Type::Real:
        return std::bit_cast<std::uint64_t>(a.doubleValue()) ==
               std::bit_cast<std::uint64_t>(b.doubleValue());
      case Value::Type::Array:
        return a.asArray() == b.asArray();
      case Value::Type::Dictionary:
        return a.asDictionary() == b.asDictionary();
      default:
        return a == b;
    }
  }

  bool sameEntries(const Value& kept, std::size_t first, std::size_t count,
                   const std::string_view* keys) {
    if (keys) {
      const ValueDictionary* members = kept.asDictionary();
      if (!members || members->size() != count) return false;
      for (std::size_t i = 0; i < count; ++i) {
        const Member& member = members->begin()[i];
        if (member.first != keys[i] || !sameEntry(member.second, values_.at(first + i)))
          return false;
      }
      return true;
    }
    const ValueArray* elements = kept.asArray();
    if (!elements || elements->size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!sameEntry((*elements)[i], values_.at(first + i))) return false;
    return true;
  }

  // Where the container of the values from `first` on (with `keys`, an object's) is kept, when
  // it may be: that place's hash is `hash` when it holds an equal one (to share), and the one
  // read replaces it otherwise. Null when the container is not shared.
  //
  // Containers at one depth are mostly alike (the elements of one list): where fewer than half
  // of them have recurred, sharing is left off for a while, so that containers that mostly
  // differ do not pay for looking them up (which costs more than the little that sharing a few
  // of them saves).
  Kept* keptFor(std::size_t first, std::size_t count, const std::string_view* keys, int depth,
                std::uint64_t& hash) {
    Recurrence& recurrence = recurrences_[std::min<std::size_t>(depth, kDepthsTracked - 1)];
    if (recurrence.pause > 0) {
      --recurrence.pause;
      return nullptr;
    }
    hash = sharingHash(first, count, keys);
    if (!hash) return nullptr;
    Kept& kept = kept_[hash % kKeptContainers];
    const bool recurred = kept.hash == hash && sameEntries(kept.value, first, count, keys);
    if (!recurred) kept.hash = ~hash;  // not the hash, until the container read is kept there
    recurrence.recurred += recurred;
    if (++recurrence.looked == kLookupsJudged) {
      if (recurrence.recurred * 2 < kLookupsJudged) recurrence.pause = kPausedContainers;
      recurrence.looked = recurrence.recurred = 0;
    }
    return &kept;
  }

  // Keeps the container just read, last on the stack.
  void keep(Kept& kept, std::uint64_t hash) {
    kept.hash = hash;
    kept.value = arena_.share(values_.top());
  }

  char* const begin_;
  char* const end_;
  Arena& arena_;
  bool refersToText_ = false;
  ValueStack values_;
  std::vector<Kept> kept_ = std::vector<Kept>(kKeptContainers);
  std::array<Recurrence, kDepthsTracked> recurrences_{};
  // The keys of the objects being read, beside their values on the stack.
  std::vector<std::string_view> keys_;
};

}  // namespace

std::optional<Value> readJsonInPlace(std::unique_ptr<std::uint8_t[]> text, std::size_t size,
                                     bool containersOnly) {
  std::fill_n(text.get() + size, kJsonPadding, std::uint8_t{0});
  auto* chars = reinterpret_cast<char*>(text.get());
  const std::size_t skipped = size - withoutByteOrderMark({chars, size}).size();
  Arena arena(size);
  InPlaceReader reader(chars + skipped, size - skipped, arena);
  std::optional<Value> root = reader.read(containersOnly);
  if (root && reader.refersToText()) arena.keepText(std::move(text));
  return root;
}

}  // namespace vantrel
