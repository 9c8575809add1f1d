#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The regular-expression subset that the browser compiles for a rule's "url-filter": ASCII only;
// literal characters and escaped punctuation, `.`, character sets `[...]` and `[^...]` with
// ranges, groups `(...)`, the quantifiers `?`, `*` and `+`, `^` only as the first character and
// `$` only as the last. No disjunction, back-references, word boundaries, built-in classes such
// as `\d`, counted repetition `{n,m}`, `(?...)` groups or lazy quantifiers.

// A set of ASCII characters (bit c of word c / 64).
struct CharSet {
  std::array<std::uint64_t, 2> bits{};
  void add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool has(unsigned char c) const { return c < 128 && (bits[c >> 6] >> (c & 63)) & 1; }
};

enum class Quantifier : std::uint8_t { One, Optional, Star, Plus };

// One element of a parsed pattern, in pattern order: a character set (a literal, `.`, a set) or
// the opening or closing parenthesis of a group; a quantifier belongs to a set or to a group's
// closing element.
struct PatternToken {
  enum class Kind : std::uint8_t { Chars, GroupOpen, GroupClose };
  Kind kind = Kind::Chars;
  Quantifier quantifier = Quantifier::One;
  // A single literal character (not `.` or a set), as written, and that character.
  bool literal = false;
  char character = 0;
  // The set's characters; `negated`: the set is every character but these.
  CharSet chars;
  bool negated = false;
};

struct ParsedPattern {
  bool anchoredStart = false;
  bool anchoredEnd = false;
  std::vector<PatternToken> tokens;
};

// Why the pattern is outside the subset ("an empty pattern", "disjunction (|) is not supported",
// ...), or nothing when the browser would compile it. With
// `parsed`, also its elements (left unspecified when the pattern is rejected). Thread-safe.
std::optional<std::string> parseUrlFilter(std::string_view pattern, ParsedPattern* parsed);

}  // namespace vantrel
