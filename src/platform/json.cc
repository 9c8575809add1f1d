#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/json_text.h"
#include "platform/utf8.h"

namespace vantrel {

namespace {

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(256); }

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
      case Value::Type::Date:
      case Value::Type::Data:
        return false;
    }
    return false;
  }

  std::string take() { return std::move(out_); }

 private:
  bool writeReal(double d) {
    if (!std::isfinite(d)) return false;
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    out_ += text;
    // Keep it a real for the reader: "1" would come back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return true;
  }

  bool writeString(std::string_view s) {
    if (!isValidUtf8(s)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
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

  bool writeArray(const Array& array, int depth) {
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
    newline(depth);
    out_ += ']';
    return true;
  }

  bool writeDictionary(const Dictionary& dictionary, int depth) {
    if (dictionary.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, element] : dictionary) {
      separate(first, depth + 1);
      if (!writeString(key)) return false;
      out_ += pretty_ ? ": " : ":";
      if (!write(element, depth + 1)) return false;
    }
    newline(depth);
    out_ += '}';
    return true;
  }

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

Value toValue(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      Array result;
      result.reserve(array.size());
      for (simdjson::dom::element child : array) result.push_back(toValue(child));
      return Value(std::move(result));
    }
    case element_type::OBJECT: {
      simdjson::dom::object object = element.get_object().value_unsafe();
      Dictionary result;
      // Members usually come sorted, so the end is the right hint and insertion is O(1).
      for (simdjson::dom::key_value_pair member : object)
        result.insert_or_assign(result.end(), std::string(member.key), toValue(member.value));
      return Value(std::move(result));
    }
    case element_type::INT64:
      return Value(element.get_int64().value_unsafe());
    case element_type::UINT64:
      return Value(static_cast<double>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
      return Value(element.get_double().value_unsafe());
    case element_type::STRING:
      return Value(element.get_string().value_unsafe());
    case element_type::BOOL:
      return Value(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      return Value();
  }
  return Value();
}

// The parser refuses integers beyond 64 bits (a NUMBER_ERROR), which JSON allows. The text with
// each of them written as a real (its digits followed by ".0"), which the parser reads as other
// numbers; nothing when the text has none.
std::optional<std::string> widenLongIntegers(std::string_view text) {
  std::string widened;
  bool changed = false;
  bool inString = false;
  std::size_t copiedUpTo = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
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
    if (end == integerEnd) {
      std::int64_t signedValue;
      std::uint64_t unsignedValue;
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
    i = end - 1;
  }
  if (!changed) return std::nullopt;
  widened.append(text.data() + copiedUpTo, text.size() - copiedUpTo);
  return widened;
}

}  // namespace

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

simdjson::error_code parseJsonText(simdjson::dom::parser& parser, std::string_view text,
                                   bool padded, std::string& widened,
                                   simdjson::dom::element& root) {
  widened.clear();
  if (parser.max_depth() != kParserDepth) {
    const simdjson::error_code error = prepareJsonParser(parser, text.size());
    if (error != simdjson::SUCCESS) return error;
  }
  const std::string_view json = withoutByteOrderMark(text);
  simdjson::error_code error = parser.parse(json.data(), json.size(), !padded).get(root);
  if (error != simdjson::NUMBER_ERROR) return error;
  std::optional<std::string> wider = widenLongIntegers(json);
  if (!wider) return error;
  widened = std::move(*wider);
  return parser.parse(widened.data(), widened.size()).get(root);
}

std::optional<Value> readJson(std::string_view text, bool containersOnly) {
  // One parser per thread keeps its buffers between calls.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  std::string widened;
  if (parseJsonText(parser, text, false, widened, root) != simdjson::SUCCESS) return std::nullopt;
  if (containersOnly && !root.is_array() && !root.is_object()) return std::nullopt;
  return toValue(root);
}

}  // namespace vantrel
