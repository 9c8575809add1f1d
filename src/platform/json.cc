#include "platform/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/json_text.h"
#include "platform/utf8.h"

namespace vantrel {

namespace {

// Appends one document to out_. The write methods return false as soon as a part cannot be
// written, leaving out_ cut off in the middle, so the text counts only when the outermost write
// returned true.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(256); }

  // The depth sets the indentation of pretty output and nothing else; it does not limit the
  // nesting.
  bool write(const Value& value, int depth) {
    switch (value.type()) {
      case Value::Type::Null:
        out_ += "null";
        return true;
      case Value::Type::Boolean:
        out_ += value.boolValue() ? "true" : "false";
        return true;
      case Value::Type::Integer: {
        char digits[24];
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the buffer
        // cannot run out and the error code is not looked at.
        auto end = std::to_chars(digits, digits + sizeof digits, value.integerValue()).ptr;
        out_.append(digits, end);
        return true;
      }
      case Value::Type::Real:
        return writeReal(value.doubleValue());
      case Value::Type::String:
        return writeString(*value.asString());
      case Value::Type::Array:
        return writeArray(*value.asArray(), depth);
      case Value::Type::Dictionary:
        return writeDictionary(*value.asDictionary(), depth);
      // JSON has no form for these two, so a single one anywhere in the tree fails the whole
      // document.
      case Value::Type::Date:
      case Value::Type::Data:
        return false;
    }
    return false;
  }

  // Moves the buffer out, so it is for one call after the last write.
  std::string take() { return std::move(out_); }

 private:
  bool writeReal(double d) {
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(d)) return false;
    char digits[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // at most 24 characters. 0.1 becomes "0.1" and 1e300 becomes "1e+300", which the check below
    // leaves alone for its "e".
    auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    out_ += text;
    // Keep it a real for the reader: "1" would come back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return true;
  }

  // ASCII is valid UTF-8: only other text needs the full check.
  static bool isAscii(std::string_view s) {
    unsigned char bits = 0;
    for (char c : s) bits |= static_cast<unsigned char>(c);
    // The OR of all bytes has its top bit set exactly when one of them has.
    return bits < 0x80;
  }

  // Whether a character stands in a JSON string as it is: all but '"', '\' and the controls.
  static bool isPlain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

  // Whether all eight characters of a word are plain: no byte below 0x20 (found by the borrow
  // of subtracting 0x20 from each) and none equal to '"' or '\' (a zero byte after XOR).
  static bool isPlainWord(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    // The high bit of a byte marks a hit. 0x1F - 0x20 wraps to 0xFF, and & ~0x1F leaves 0xE0:
    // marked. The & ~x drops bytes from 0x80 up, so UTF-8 text passes. A borrow can wrongly mark
    // the byte above a real hit, but it takes a real hit to start one, so the answer for the whole
    // word is exact.
    const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - n * kOnes) & ~x; };
    return ((below(word, 0x20) | below(word ^ ('"' * kOnes), 1) | below(word ^ ('\\' * kOnes), 1)) &
            kHighBits) == 0;
  }

  // The index of the first character at or after `i` that must be escaped, or the size.
  static std::size_t nextEscape(std::string_view s, std::size_t i) {
    // The memcpy allows any alignment. A word with a hit ends this loop without saying where the
    // hit is; the byte loop below finds it, and also covers the last seven or fewer characters.
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if (!isPlainWord(word)) break;
    }
    while (i < s.size() && isPlain(static_cast<unsigned char>(s[i]))) ++i;
    return i;
  }

  bool writeString(std::string_view s) {
    // Keys pass through here too, so a key with broken UTF-8 fails the document just as a value
    // does.
    if (!isAscii(s) && !isValidUtf8(s)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    // Start of the plain run not yet copied. For a"b the loop stops at 1, appends a, sets this to
    // 2 and writes \"; the next search returns 3, the size, and the append after the loop adds b.
    std::size_t plainFrom = 0;
    for (std::size_t i = nextEscape(s, 0); i < s.size(); i = nextEscape(s, i + 1)) {
      const auto c = static_cast<unsigned char>(s[i]);
      out_.append(s.data() + plainFrom, i - plainFrom);
      plainFrom = i + 1;
      out_ += '\\';
      switch (c) {
        case '"':
          out_ += '"';
          break;
        case '\\':
          out_ += '\\';
          break;
        case '\b':
          out_ += 'b';
          break;
        case '\f':
          out_ += 'f';
          break;
        case '\n':
          out_ += 'n';
          break;
        case '\r':
          out_ += 'r';
          break;
        case '\t':
          out_ += 't';
          break;
        default:
          out_ += "u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 15];
      }
    }
    out_.append(s.data() + plainFrom, s.size() - plainFrom);
    out_ += '"';
    return true;
  }

  bool writeArray(const ValueArray& array, int depth) {
    if (array.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    bool first = true;
    for (const Value& element : array) {
      separate(first, depth + 1);
      if (!write(element, depth + 1)) return false;
    }
    // Back at the container's own depth, so the closing bracket lines up with the line that opened
    // it.
    newline(depth);
    out_ += ']';
    return true;
  }

  bool writeDictionary(const ValueDictionary& dictionary, int depth) {
    if (dictionary.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, element] : dictionary) {
      separate(first, depth + 1);
      if (!writeString(key)) return false;
      out_ += pretty_ ? std::string_view(": ") : std::string_view(":");
      if (!write(element, depth + 1)) return false;
    }
    newline(depth);
    out_ += '}';
    return true;
  }

  // Goes before each element rather than after it, so no comma follows the last one.
  void separate(bool& first, int depth) {
    if (!first) out_ += ',';
    first = false;
    newline(depth);
  }

  void newline(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  bool pretty_;
  std::string out_;
};

// Builds the values of a parsed document in one arena. Keys repeat from member to member
// ("url-filter" in every rule), so the last few of each hash are kept once.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::size_t textBytes) : arena_(textBytes) {}

  Value build(simdjson::dom::element root) { return arena_.take(toValue(root)); }

 private:
  // The value_unsafe calls skip simdjson's type check, which holds because each case has just
  // matched the element's type.
  Value toValue(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY:
        return toArray(element.get_array().value_unsafe());
      case element_type::OBJECT:
        return toDictionary(element.get_object().value_unsafe());
      case element_type::INT64:
        return Value(element.get_int64().value_unsafe());
      case element_type::UINT64:
        // simdjson reports this type for integers above the signed range. As a double the value
        // may be rounded: 9223372036854775809 becomes 9223372036854775808.
        return Value(static_cast<double>(element.get_uint64().value_unsafe()));
      case element_type::DOUBLE:
        return Value(element.get_double().value_unsafe());
      case element_type::STRING:
        return arena_.string(element.get_string().value_unsafe());
      case element_type::BOOL:
        return Value(element.get_bool().value_unsafe());
      case element_type::NULL_VALUE:
        return Value();
    }
    return Value();
  }

  Value toArray(simdjson::dom::array array) {
    const std::size_t count = array.size();
    Value* elements = arena_.elements(count);
    std::size_t built = 0;
    for (simdjson::dom::element child : array) new (&elements[built++]) Value(toValue(child));
    return arena_.array(elements, built);
  }

  Value toDictionary(simdjson::dom::object object) {
    const std::size_t count = object.size();
    Member* members = arena_.members(count);
    std::size_t built = 0;
    bool sorted = true;
    for (simdjson::dom::key_value_pair member : object) {
      new (&members[built]) Member{key(member.key), toValue(member.value)};
      // Comparing neighbours while building lets members that arrive in order skip the sort. When
      // it does run, its return value replaces the count.
      if (built > 0 && !value_detail::keyBefore(members[built - 1].first, members[built].first))
        sorted = false;
      ++built;
    }
    if (!sorted) built = value_detail::sortedKeepingLast(members, built);
    return arena_.dictionary(members, built);
  }

  // Each slot holds one key, and a different key with the same slot replaces it; that costs
  // another copy in the arena, not a wrong result, since the bytes are compared. "url-filter"
  // hashes to 10 * 7 + 117 * 31 + 114 = 3811, slot 227.
  std::string_view key(std::string_view text) {
    // An unused slot is an empty view with a null pointer. With empty keys gone, the size
    // comparison rejects such a slot before memcmp sees the pointer.
    if (text.empty()) return {};
    if (text.size() > kMaxSharedKeyBytes) return arena_.key(text);
    // Length and the outer bytes tell the keys of a document apart well enough for a cache.
    const std::size_t hash = text.empty()
                                 ? 0
                                 : text.size() * 7 + static_cast<unsigned char>(text.front()) * 31 +
                                       static_cast<unsigned char>(text.back());
    std::string_view& known = knownKeys_[hash % knownKeys_.size()];
    if (known.size() != text.size() || std::memcmp(known.data(), text.data(), text.size()) != 0)
      known = arena_.key(text);
    return known;
  }

  static constexpr std::size_t kMaxSharedKeyBytes = 32;
  value_detail::Arena arena_;
  std::array<std::string_view, 256> knownKeys_{};
};

// The parser refuses integers beyond 64 bits (a NUMBER_ERROR), which JSON allows. The text with
// each of them written as a real (its digits followed by ".0"), which the parser reads as other
// numbers; nothing when the text has none.
std::optional<std::string> widenLongIntegers(std::string_view text) {
  std::string widened;
  bool changed = false;
  bool inString = false;
  // Everything before this index is already in widened. For [18446744073709551616] the number ends
  // at 21, so the first 21 characters and ".0" are appended, and the "]" follows after the loop.
  std::size_t copiedUpTo = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    // The whole number, so that the digits of a fraction or an exponent are not taken for one.
    std::size_t end = i + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t integerEnd = end;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' ||
                                 text[end] == 'e' || text[end] == 'E' ||
                                 ((text[end] == '+' || text[end] == '-') &&
                                  (text[end - 1] == 'e' || text[end - 1] == 'E'))))
      ++end;
    // Nothing followed the digits, so this is an integer; 1.5 or 1e30 is a real already and stays
    // as written.
    if (end == integerEnd) {
      std::int64_t signedValue;
      std::uint64_t unsignedValue;
      // The parser takes negatives down to the signed minimum and others up to
      // 18446744073709551615, hence the two types. A lone "-" fails here as well and becomes
      // "-.0", which is no JSON number either.
      const bool fits =
          c == '-'
              ? std::from_chars(text.data() + i, text.data() + end, signedValue).ec == std::errc()
              : std::from_chars(text.data() + i, text.data() + end, unsignedValue).ec ==
                    std::errc();
      if (!fits) {
        widened.append(text.data() + copiedUpTo, end - copiedUpTo);
        widened += ".0";
        copiedUpTo = end;
        changed = true;
      }
    }
    // The loop's own increment then lands on the first character after the number.
    i = end - 1;
  }
  if (!changed) return std::nullopt;
  widened.append(text.data() + copiedUpTo, text.size() - copiedUpTo);
  return widened;
}

}  // namespace

// Nothing when any part of the tree cannot be written; the text begun until then is dropped with
// the writer.
std::optional<std::string> writeJson(const Value& value, bool pretty) {
  Writer writer(pretty);
  if (!writer.write(value, 0)) return std::nullopt;
  return writer.take();
}

std::string_view withoutByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

namespace {
// simdjson counts the document as one level more than its arrays and objects.
constexpr std::size_t kParserDepth = kMaxNestingLevels + 1;
}  // namespace

simdjson::error_code prepareJsonParser(simdjson::dom::parser& parser, std::size_t largestText) {
  return parser.allocate(std::max<std::size_t>(largestText, 4096), kParserDepth);
}

simdjson::error_code indexJsonText(simdjson::dom::parser& parser, std::string_view text) {
  if (text.empty()) return simdjson::EMPTY;
  if (text.size() > parser.max_capacity()) return simdjson::CAPACITY;
  if (parser.max_depth() != kParserDepth || parser.capacity() < text.size()) {
    const simdjson::error_code error = prepareJsonParser(parser, text.size());
    if (error != simdjson::SUCCESS) return error;
  }
  return parser.implementation->stage1(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size(), simdjson::stage1_mode::regular);
}

// On success root points into the parser's buffers and is valid until that parser's next parse or
// its end. With padded set, the caller vouches for readable bytes after the text, and simdjson
// reads it in place instead of copying it.
simdjson::error_code parseJsonText(simdjson::dom::parser& parser, std::string_view text,
                                   bool padded, std::string& widened,
                                   simdjson::dom::element& root) {
  widened.clear();
  // A parser already set to this depth keeps its buffers; parse enlarges them itself when a text
  // needs more.
  if (parser.max_depth() != kParserDepth) {
    const simdjson::error_code error = prepareJsonParser(parser, text.size());
    if (error != simdjson::SUCCESS) return error;
  }
  const std::string_view json = withoutByteOrderMark(text);
  simdjson::error_code error = parser.parse(json.data(), json.size(), !padded).get(root);
  if (error != simdjson::NUMBER_ERROR) return error;
  std::optional<std::string> wider = widenLongIntegers(json);
  // No integer was too long, so the number is malformed in some other way and the first error
  // stands.
  if (!wider) return error;
  widened = std::move(*wider);
  return parser.parse(widened.data(), widened.size()).get(root);
}

namespace {

// One parser per thread keeps its buffers between calls.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

}  // namespace

// Callers who pass padded text leave kJsonPadding bytes, which must cover what simdjson may read
// past the end.
static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

std::optional<Value> readJson(std::string_view text, bool containersOnly) {
  simdjson::dom::element root;
  std::string widened;
  if (parseJsonText(threadParser(), text, false, widened, root) != simdjson::SUCCESS)
    return std::nullopt;
  // With containersOnly a bare 5 or "text" is refused, though it is valid JSON.
  if (containersOnly && !root.is_array() && !root.is_object()) return std::nullopt;
  return DocumentBuilder(text.size()).build(root);
}

}  // namespace vantrel
