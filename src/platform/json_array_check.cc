#include "platform/json_array_check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>

#include "platform/hex_digit.h"
#include "platform/json_white_space.h"

namespace vantrel {

namespace {

// The first backslash in [p, end), or null; sixteen bytes at a time, which may read past `end`
// into the rest of the text and its padding.
const char* findBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i backslashes = _mm_set1_epi8('\\');
  for (; p < end; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslashes)));
    if (found) {
      const char* backslash = p + __builtin_ctz(found);
      return backslash < end ? backslash : nullptr;
    }
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
#endif
}

// Whether every escape in a string's content [p, end) is one the parser takes: the first stage has
// already found its quotes and checked its characters.
bool plainEscapes(const char* p, const char* end) {
  for (;;) {
    p = findBackslash(p, end);
    if (!p) return true;
    if (end - p < 2) return false;
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p += 2;
        break;
      case 'u': {
        if (end - p < 6) return false;
        unsigned codePoint = 0;
        for (int k = 2; k < 6; ++k) {
          const int digit = hexDigitValue(p[k]);
          if (digit < 0) return false;
          codePoint = codePoint << 4 | static_cast<unsigned>(digit);
        }
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        p += 6;
        break;
      }
      default:
        return false;
    }
  }
}

// An integer of at most 18 digits, which fits 64 bits, without a leading zero.
bool shortInteger(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  const auto digits = end - p;
  if (digits < 1 || digits > 18 || (*p == '0' && digits > 1)) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool isLiteral(const char* p, const char* end, std::string_view literal) {
  return std::string_view(p, static_cast<std::size_t>(end - p)) == literal;
}

}  // namespace

// Goes by what may follow what, as the parser's second stage does: a value, then the ends of the
// containers it closes, then a comma and the next value (a key and a colon first in an object).
// A scalar runs from its offset to the next one, less the white space before that: any other byte
// after it would have an offset of its own.
bool surelyNonEmptyArray(std::string_view text, std::span<const std::uint32_t> structurals) {
  const std::size_t count = structurals.size();
  if (count < 3 || structurals.back() >= text.size()) return false;
  auto at = [&](std::size_t i) { return text[structurals[i]]; };
  const std::size_t last = count - 1;  // the closing bracket
  if (at(0) != '[' || at(last) != ']' || at(1) == ']') return false;
  // The kind of each open container, outermost first: true for an array.
  std::array<bool, kCheckedNesting> isArray{};
  isArray[0] = true;
  std::size_t depth = 1, i = 1;
  bool key = false;  // whether a key comes next, not a value
  // A value or a key starts before the last offset, so a scalar's end is known.
  while (i < last) {
    const char* p = text.data() + structurals[i];
    const char c = *p;
    if (!key && (c == '[' || c == '{')) {
      if (depth == kCheckedNesting) return false;
      const char close = c == '[' ? ']' : '}';
      if (at(++i) != close) {
        isArray[depth++] = c == '[';
        key = c == '{';
        continue;
      }
      ++i;  // an empty container, a whole value
    } else {
      const char* end = text.data() + structurals[i + 1];
      while (end > p + 1 && isJsonWhiteSpace(end[-1])) --end;
      bool sound = false;
      if (c == '"')
        sound = end - p >= 2 && end[-1] == '"' && plainEscapes(p + 1, end - 1);
      else if (!key && (c == '-' || (c >= '0' && c <= '9')))
        sound = shortInteger(p, end);
      else if (!key)
        sound =
            isLiteral(p, end, "true") || isLiteral(p, end, "false") || isLiteral(p, end, "null");
      if (!sound) return false;
      ++i;
      if (key) {
        if (at(i) != ':') return false;
        ++i;
        key = false;
        continue;
      }
    }
    // The value has ended: the ends of the containers it closes, then a comma.
    for (;; ++i) {
      if (i > last) return false;
      const char next = at(i);
      if (next == ',') break;
      if (next != (isArray[depth - 1] ? ']' : '}')) return false;
      if (--depth == 0) return i == last;
    }
    ++i;
    key = !isArray[depth - 1];
  }
  return false;
}

}  // namespace vantrel
