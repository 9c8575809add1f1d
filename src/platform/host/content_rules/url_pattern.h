#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/content_rules/url_filter_syntax.h"

namespace vantrel {

// A url-filter compiled for searching addresses: the position automaton of the pattern (one state
// per character set), run over the address once, without backtracking. A pattern without `^`
// may match anywhere in the address, one without `$` may end anywhere.
class UrlPattern {
 public:
  // `pattern` must be accepted by parseUrlFilter. A pattern that is not case-sensitive treats
  // upper- and lower-case letters alike.
  UrlPattern(const ParsedPattern& pattern, bool caseSensitive);

  bool matches(std::string_view address) const;
  // Whether it matches every address (`.*`, `^`, `$`, `a*`, ...).
  bool matchesEverything() const { return matchesEverything_; }

 private:
  template <typename Bits>
  bool run(std::string_view address, Bits active, Bits next) const;

  const std::uint64_t* set(std::size_t which) const { return &bits_[which * words_]; }

  std::uint32_t positions_ = 0;
  std::uint32_t words_ = 1;
  bool anchoredStart_ = false;
  bool anchoredEnd_ = false;
  bool matchesEverything_ = false;
  bool nullableWhole_ = false;
  // Position p's characters; `bits_` holds the first positions, the last positions, then each
  // position's followers, `words_` words each.
  std::vector<CharSet> chars_;
  std::vector<std::uint64_t> bits_;
};

// A literal run that every address the pattern matches contains (lower-cased unless
// case-sensitive): a run of single characters in the pattern's outermost sequence. The runs come
// in pattern order; `gapMin` and `gapMax` bound the characters between the end of the run before
// and the start of this one (negative when they overlap; kUnbounded: no upper bound).
struct LiteralRun {
  static constexpr int kUnbounded = -1000;
  std::string text;
  int gapMin = 0;
  int gapMax = kUnbounded;
};
std::vector<LiteralRun> requiredLiterals(const ParsedPattern& pattern, bool caseSensitive);

// Sets of texts of which every address the pattern matches, lower-cased, holds at least one text
// of each set (lower case, also for a case-sensitive pattern). Small character sets and optional
// characters between literal characters are spelt out (`ad[_-]?bar` gives "adbar", "ad_bar" and
// "ad-bar") while a set stays within kMaxAlternatives texts; a set never holds an empty text.
inline constexpr std::size_t kMaxAlternatives = 8;
std::vector<std::vector<std::string>> literalAlternatives(const ParsedPattern& pattern);

}  // namespace vantrel
