#include "platform/host/host_strings_table.h"

#include <cctype>
#include <optional>

#include "platform/hex_digit.h"

namespace vantrel {

namespace {

// Writes one code point in one to four bytes. The lead byte holds the top bits and each later byte
// six more: 0x20AC takes the third branch and gives E2 82 AC.
void appendUtf8(std::string& out, unsigned long codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Skips white space and comments; false at an unterminated comment.
  bool skipSpace() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (text_.substr(pos_, 2) == "//") {
        std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_, 2) == "/*") {
        // The search starts after the opening pair, so that its star cannot also serve in the
        // closing one.
        std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        return true;
      }
    }
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Gives nothing when no word character is at the position, while an empty pair of quotes gives
  // an empty string, which is a valid key or value.
  std::optional<std::string> token() {
    if (consume('"')) return quoted();
    std::string word;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') break;
      word += c;
      ++pos_;
    }
    if (word.empty()) return std::nullopt;
    return word;
  }

 private:
  // The four hexadecimal digits after \U: one UTF-16 unit.
  std::optional<unsigned long> hexUnit() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned long unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigitValue(text_[pos_++]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned long>(digit);
    }
    return unit;
  }

  // The character of a unit read by hexUnit, taking the low half that follows a high surrogate
  // as another \U escape. A surrogate outside a pair stands for U+FFFD: UTF-8 has no form for it.
  unsigned long characterOfUnit(unsigned long unit) {
    constexpr unsigned long kReplacement = 0xFFFD;
    const auto isLow = [](unsigned long u) { return u >= 0xDC00 && u <= 0xDFFF; };
    if (isLow(unit)) return kReplacement;
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    const std::string_view next = text_.substr(pos_, 2);
    if (next != "\\U" && next != "\\u") return kReplacement;
    const std::size_t afterHigh = pos_;
    pos_ += 2;
    std::optional<unsigned long> low = hexUnit();
    if (!low || !isLow(*low)) {
      pos_ = afterHigh;  // the next escape stands on its own
      return kReplacement;
    }
    // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  std::optional<std::string> quoted() {
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      char escaped = text_[pos_++];
      switch (escaped) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'U':
        case 'u': {
          std::optional<unsigned long> unit = hexUnit();
          if (!unit) return std::nullopt;
          appendUtf8(out, characterOfUnit(*unit));
          break;
        }
        default:
          // \" \\ \' and any other escaped character stand for themselves.
          out += escaped;
      }
    }
    // The text ended before the closing quote, so no part of the string is returned.
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::map<std::string, std::string, std::less<>> parseStringsTable(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::string, std::string, std::less<>> table;
  Parser parser(text);
  for (;;) {
    if (!parser.skipSpace() || parser.atEnd()) break;
    std::optional<std::string> key = parser.token();
    if (!key || !parser.skipSpace() || !parser.consume('=') || !parser.skipSpace()) break;
    std::optional<std::string> value = parser.token();
    if (!value || !parser.skipSpace() || !parser.consume(';')) break;
    // The ';' has been read by now, so an entry that lacks it is not stored.
    table.insert_or_assign(std::move(*key), std::move(*value));
  }
  return table;
}

}  // namespace vantrel
