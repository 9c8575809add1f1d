/*
 * Turns a parsed url-filter into a search over addresses and extracts literal texts that a
 * matching address must contain. The UrlPattern constructor numbers the character tokens in order,
 * has AutomatonBuilder work out which positions start, end and follow one another, and packs these
 * sets into one vector. matches() settles the trivial cases and leaves the rest to run(), which
 * moves a set of active positions over the address one character at a time. requiredLiterals() and
 * literalAlternatives() do not use the automaton: they walk the same tokens and take no text from
 * groups.
 */
#include "platform/host/content_rules/url_pattern.h"

#include <algorithm>
#include <array>

namespace vantrel {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t setSize(const CharSet& set) {
  return static_cast<std::size_t>(__builtin_popcountll(set.bits[0]) +
                                  __builtin_popcountll(set.bits[1]));
}

// Both cases of every letter in the set. The letters are bits 1 to 26 (upper case) and 33 to 58
// (lower case) of the second word.
CharSet foldCase(CharSet set) {
  // 'A' is bit 1 of the second word and 'a' is bit 33, so a shift by 32 swaps the case. The mask
  // keeps neighbours such as '[' and '_' out of the shift.
  constexpr std::uint64_t kUpper = std::uint64_t{0x3FFFFFF} << 1;
  std::uint64_t& letters = set.bits[1];
  letters |= ((letters >> 32) & kUpper) | ((letters & kUpper) << 32);
  return set;
}

// Builds the position automaton (Glushkov's construction) of a token sequence. The first and
// last positions of the parts under construction live in one arena, `words` words per set.
class AutomatonBuilder {
 public:
  AutomatonBuilder(const std::vector<PatternToken>& tokens, std::uint32_t words,
                   std::vector<std::uint64_t>& follow)
      : tokens_(tokens), words_(words), follow_(follow) {
    // At most two sets per token and two for the whole.
    arena_.reserve((tokens.size() + 1) * 2 * words);
  }

  struct Part {
    std::size_t first, last;  // offsets of the sets in the arena
    bool nullable = true;
  };

  const std::uint64_t* bits(std::size_t offset) const { return &arena_[offset]; }

  // The sequence from token `i` up to the closing token of its group (or the end).
  Part sequence(std::size_t& i, std::uint32_t& position) {
    // For `ab?c`, with positions 0 to 2: after `a`, first and last are {0}; `b?` makes 1 follow 0
    // and last {0, 1}; `c` then follows both and last becomes {2}. first stays {0}, since the
    // sequence stopped being nullable at `a`.
    Part whole = empty();
    while (i < tokens_.size() && tokens_[i].kind != PatternToken::Kind::GroupClose) {
      Part item;
      Quantifier quantifier;
      if (tokens_[i].kind == PatternToken::Kind::Chars) {
        item = empty();
        setBit(item.first, position);
        setBit(item.last, position);
        item.nullable = false;
        quantifier = tokens_[i].quantifier;
        // Counts character tokens in token order, as the UrlPattern constructor does when it fills
        // chars_, so that position p and chars_[p] belong to the same token.
        ++position;
        ++i;
      } else {
        ++i;  // the opening parenthesis
        item = sequence(i, position);
        quantifier = i < tokens_.size() ? tokens_[i].quantifier : Quantifier::One;
        ++i;  // the closing one
      }
      // Repetition: whatever can end the item may be followed by whatever can start it, so `(ab)+`
      // leads from `b` back to `a`.
      if (quantifier == Quantifier::Star || quantifier == Quantifier::Plus)
        addFollowers(item.last, item.first);
      if (quantifier == Quantifier::Star || quantifier == Quantifier::Optional)
        item.nullable = true;
      // Concatenation.
      addFollowers(whole.last, item.first);
      // An item can start the match only if all before it can be skipped; what came before can
      // still end the match only if the item can be skipped.
      if (whole.nullable) orInto(whole.first, item.first);
      if (item.nullable) orInto(item.last, whole.last);
      whole.last = item.last;
      whole.nullable = whole.nullable && item.nullable;
    }
    return whole;
  }

 private:
  Part empty() {
    Part part;
    part.first = arena_.size();
    arena_.resize(arena_.size() + words_, 0);
    part.last = arena_.size();
    arena_.resize(arena_.size() + words_, 0);
    return part;
  }
  void setBit(std::size_t set, std::uint32_t bit) {
    arena_[set + (bit >> 6)] |= std::uint64_t{1} << (bit & 63);
  }
  void orInto(std::size_t into, std::size_t from) {
    for (std::size_t w = 0; w < words_; ++w) arena_[into + w] |= arena_[from + w];
  }
  void addFollowers(std::size_t of, std::size_t add) {
    for (std::uint32_t w = 0; w < words_; ++w)
      for (std::uint64_t bits = arena_[of + w]; bits; bits &= bits - 1) {
        const std::uint32_t p = w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
        for (std::uint32_t v = 0; v < words_; ++v) follow_[p * words_ + v] |= arena_[add + v];
      }
  }

  const std::vector<PatternToken>& tokens_;
  const std::uint32_t words_;
  std::vector<std::uint64_t>& follow_;
  std::vector<std::uint64_t> arena_;
};

}  // namespace

UrlPattern::UrlPattern(const ParsedPattern& pattern, bool caseSensitive)
    : anchoredStart_(pattern.anchoredStart), anchoredEnd_(pattern.anchoredEnd) {
  for (const PatternToken& token : pattern.tokens)
    if (token.kind == PatternToken::Kind::Chars) {
      // Without case, a character is in a set when its other case is: fold, then negate.
      CharSet set = caseSensitive ? token.chars : foldCase(token.chars);
      // Negating first would put 'A' into `[^a]`, and folding would then bring 'a' back in.
      if (token.negated) set.bits = {~set.bits[0], ~set.bits[1]};
      chars_.push_back(set);
    }
  positions_ = static_cast<std::uint32_t>(chars_.size());
  // At least one word, even without positions, so that each set has an address; 63 positions take
  // one word, 64 take two.
  words_ = positions_ / 64 + 1;
  std::vector<std::uint64_t> follow(std::size_t{positions_} * words_, 0);
  AutomatonBuilder builder(pattern.tokens, words_, follow);
  std::size_t i = 0;
  std::uint32_t position = 0;
  AutomatonBuilder::Part whole = builder.sequence(i, position);
  // Unless both ends are anchored, an empty match can be placed somewhere in any address: at the
  // start for `^a*`, at the end for `a*$`.
  matchesEverything_ = whole.nullable && !(anchoredStart_ && anchoredEnd_);
  bits_.reserve(2 * words_ + follow.size());
  // run() reads this layout by index: set 0 is first, set 1 is last, set 2 + p holds the followers
  // of position p. The arena no longer grows here, so pointers into it hold.
  bits_.insert(bits_.end(), builder.bits(whole.first), builder.bits(whole.first) + words_);
  bits_.insert(bits_.end(), builder.bits(whole.last), builder.bits(whole.last) + words_);
  bits_.insert(bits_.end(), follow.begin(), follow.end());
  if (whole.nullable) nullableWhole_ = true;
}

// `active` and `next` hold one word per 64 positions (a fixed array for small patterns).
template <typename Bits>
bool UrlPattern::run(std::string_view address, Bits active, Bits next) const {
  // The sets are read at this width, so it must equal words_. For `ab` on "xab", `x` keeps
  // nothing, `a` keeps position 0 and `b` keeps position 1, which is in the last set.
  const std::size_t words = active.size();
  const std::uint64_t* first = set(0);
  const std::uint64_t* last = set(1);
  std::fill(active.begin(), active.end(), 0);
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t w = 0; w < words; ++w)
      for (std::uint64_t bits = active[w]; bits; bits &= bits - 1) {
        const std::size_t p = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        const std::uint64_t* followers = set(2 + p);
        for (std::size_t v = 0; v < words; ++v) next[v] |= followers[v];
      }
    if (!anchoredStart_ || i == 0)
      for (std::size_t w = 0; w < words; ++w) next[w] |= first[w];
    bool any = false, accepting = false;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t kept = 0;
      for (std::uint64_t bits = next[w]; bits; bits &= bits - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
        if (chars_[w * 64 + bit].has(c)) kept |= std::uint64_t{1} << bit;
      }
      active[w] = kept;
      any |= kept != 0;
      accepting |= (kept & last[w]) != 0;
    }
    // With `$` a position in the last set counts only at the final character, so `a$` passes over
    // the first `a` of "aa".
    if (accepting && (!anchoredEnd_ || i + 1 == address.size())) return true;
    // No position is left and `^` allows no new start, so the rest of the address cannot change
    // the result.
    if (!any && anchoredStart_) return false;
  }
  return false;
}

bool UrlPattern::matches(std::string_view address) const {
  if (matchesEverything_) return true;
  // Only `^...$` patterns that can match nothing at all take the empty address.
  if (address.empty()) return nullableWhole_;
  using One = std::array<std::uint64_t, 1>;
  using Two = std::array<std::uint64_t, 2>;
  switch (words_) {
    case 1:
      return run(address, One{}, One{});
    case 2:
      return run(address, Two{}, Two{});
    default:
      return run(address, std::vector<std::uint64_t>(words_), std::vector<std::uint64_t>(words_));
  }
}

std::vector<LiteralRun> requiredLiterals(const ParsedPattern& pattern, bool caseSensitive) {
  std::vector<LiteralRun> runs;
  LiteralRun run;
  // The characters since the last run closed.
  int gapMin = 0, gapMax = 0;
  // kUnbounded is a negative marker, not a large number, so it must stay out of the sum.
  auto widen = [&](int least, int most) {
    gapMin += least;
    gapMax = (gapMax == LiteralRun::kUnbounded || most == LiteralRun::kUnbounded)
                 ? LiteralRun::kUnbounded
                 : gapMax + most;
  };
  // Callers widen the gap after closing, since finishing a run sets it back to zero. With no run
  // open the gap is kept, so `a[0-9][0-9]?b` adds up to 1 to 2 characters before `b`.
  auto close = [&] {
    if (!run.text.empty()) {
      runs.push_back(std::move(run));
      gapMin = gapMax = 0;
    }
    run = LiteralRun{};
  };
  auto append = [&](char c) {
    if (run.text.empty()) {
      run.gapMin = gapMin;
      run.gapMax = runs.empty() ? LiteralRun::kUnbounded : gapMax;
    }
    run.text += c;
  };
  int depth = 0;
  for (const PatternToken& token : pattern.tokens) {
    if (token.kind == PatternToken::Kind::GroupOpen) {
      // A group contributes no text, whatever it holds; it becomes one gap of zero or more
      // characters, counted at its outermost parenthesis.
      if (depth++ == 0) {
        close();
        widen(0, LiteralRun::kUnbounded);
      }
      continue;
    }
    if (token.kind == PatternToken::Kind::GroupClose) {
      --depth;
      continue;
    }
    if (depth > 0) continue;
    const bool single = token.quantifier == Quantifier::One || token.quantifier == Quantifier::Plus;
    if (!token.literal || !single) {
      close();
      switch (token.quantifier) {
        case Quantifier::One:
          widen(1, 1);
          break;
        case Quantifier::Optional:
          widen(0, 1);
          break;
        case Quantifier::Star:
          widen(0, LiteralRun::kUnbounded);
          break;
        case Quantifier::Plus:
          widen(1, LiteralRun::kUnbounded);
          break;
      }
      continue;
    }
    const char c = caseSensitive ? token.character : lower(token.character);
    append(c);
    if (token.quantifier == Quantifier::Plus) {
      // More of the character may follow; the next run starts with its last one.
      close();
      // `ab+c` gives "ab" and then "bc" with a gap of at least -1: in "abc" both runs share the
      // one `b`, in "abbbc" the gap is 1.
      gapMin = -1;
      gapMax = LiteralRun::kUnbounded;
      append(c);
    }
  }
  close();
  return runs;
}

std::vector<std::vector<std::string>> literalAlternatives(const ParsedPattern& pattern) {
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> current{std::string()};
  // Every address contains the empty text, so a set that has one says nothing and is dropped. That
  // happens to `a?` alone, which gives "" and "a".
  auto close = [&] {
    const bool useful = std::none_of(current.begin(), current.end(),
                                     [](const std::string& text) { return text.empty(); });
    if (useful) sets.push_back(std::move(current));
    current.assign(1, std::string());
  };
  // Appends each of `chars` (and, when `optional`, nothing) to every text, or closes the set
  // when that would make too many texts.
  auto extend = [&](const std::string& chars, bool optional) {
    const std::size_t ways = chars.size() + (optional ? 1 : 0);
    if (chars.empty() || current.size() * ways > kMaxAlternatives) {
      // The character that would overflow the set is left out altogether. The sets name only what
      // must occur, so leaving one out makes them weaker but still true.
      close();
      return;
    }
    if (ways == 1) {
      for (std::string& text : current) text += chars[0];
      return;
    }
    std::vector<std::string> longer;
    longer.reserve(current.size() * ways);
    for (const std::string& text : current) {
      if (optional) longer.push_back(text);
      for (char c : chars) longer.push_back(text + c);
    }
    current = std::move(longer);
  };
  int depth = 0;
  for (const PatternToken& token : pattern.tokens) {
    if (token.kind != PatternToken::Kind::Chars) {
      if (token.kind == PatternToken::Kind::GroupOpen && depth++ == 0) close();
      if (token.kind == PatternToken::Kind::GroupClose) --depth;
      continue;
    }
    if (depth > 0) continue;
    // The characters of the set as a lowered address has them.
    std::string chars;
    if (token.literal) {
      chars = lower(token.character);
    } else if (!token.negated && setSize(token.chars) <= 2 * kMaxAlternatives) {
      // Two cases may fold into one, so 16 characters can still end up as 8: `[A-Ha-h]` becomes
      // `a` to `h`. Larger or negated sets leave `chars` empty, which ends the current set.
      CharSet folded;
      for (unsigned word = 0; word < 2; ++word)
        for (std::uint64_t bits = token.chars.bits[word]; bits; bits &= bits - 1)
          folded.add(static_cast<unsigned char>(
              lower(static_cast<char>(word * 64 + static_cast<unsigned>(__builtin_ctzll(bits))))));
      if (setSize(folded) <= kMaxAlternatives)
        for (unsigned word = 0; word < 2; ++word)
          for (std::uint64_t bits = folded.bits[word]; bits; bits &= bits - 1)
            chars += static_cast<char>(word * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
    }
    if (chars.empty()) {
      close();
      continue;
    }
    switch (token.quantifier) {
      case Quantifier::One:
        extend(chars, false);
        break;
      case Quantifier::Optional:
        extend(chars, true);
        break;
      case Quantifier::Star:
        close();
        break;
      case Quantifier::Plus:
        // At least one of them, and the next set starts with the last one.
        extend(chars, false);
        close();
        // `ab+c` gives {"ab"} and {"bc"}. After several characters, as in `[xy]+c`, the next set
        // starts afresh with "c".
        if (chars.size() == 1) current.assign(1, chars);
        break;
    }
  }
  close();
  return sets;
}

}  // namespace vantrel
