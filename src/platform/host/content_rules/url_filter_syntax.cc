/*
 * Checks a url-filter pattern against the supported subset in one pass from left to right and, if
 * asked, records its elements. parseUrlFilter empties the result and runs a Parser over the
 * pattern; run() settles the two anchors first, then dispatches on each character, leaving sets to
 * characterSet() and single characters to literal(). Tokens are appended through chars() and
 * push(), which do nothing without a result, so checking and parsing follow the same path. The
 * first unsupported construct ends the run with its reason.
 */
#include "platform/host/content_rules/url_filter_syntax.h"

namespace vantrel {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `{n}`, `{n,}` or `{n,m}` starting at `at` (which holds '{').
bool isCountedRepetition(std::string_view pattern, std::size_t at) {
  // At least one digit must follow the brace: "{2}", "{2,}" and "{2,5}" count as repetitions,
  // while "{,5}" and "{a}" do not and leave '{' a literal.
  std::size_t i = at + 1;
  const std::size_t digitsStart = i;
  while (i < pattern.size() && isDigit(pattern[i])) ++i;
  if (i == digitsStart || i >= pattern.size()) return false;
  if (pattern[i] == ',') {
    ++i;
    while (i < pattern.size() && isDigit(pattern[i])) ++i;
  }
  return i < pattern.size() && pattern[i] == '}';
}

// Serves one run() only, as the cursor is not rewound. It holds a view, so the pattern must stay
// alive meanwhile.
class Parser {
 public:
  Parser(std::string_view pattern, ParsedPattern* parsed) : p_(pattern), out_(parsed) {}

  std::optional<std::string> run() {
    if (p_.empty()) return "an empty pattern";
    // Comes before everything else because CharSet::add has no bounds check and its two words hold
    // just the values below 128.
    for (char c : p_)
      if (static_cast<unsigned char>(c) >= 128) return "not ASCII";
    std::size_t end = p_.size();
    if (p_[0] == '^') {
      i_ = 1;
      if (out_) out_->anchoredStart = true;
    }
    // Taking '$' off the end here means that one met later in the loop is misplaced. `a\$` ends in
    // a literal dollar, but `a\\$` is an escaped backslash followed by the anchor.
    if (end > i_ && p_[end - 1] == '$' && !escapedAt(end - 1)) {
      --end;
      if (out_) out_->anchoredEnd = true;
    }
    end_ = end;
    int depth = 0;
    // Whether the last element may take a quantifier, and whether it already has one.
    bool quantifiable = false, quantified = false;
    while (i_ < end_) {
      const char c = p_[i_];
      switch (c) {
        case '(':
          if (i_ + 1 < end_ && p_[i_ + 1] == '?') return "groups with (? are not supported";
          ++depth;
          push(PatternToken::Kind::GroupOpen);
          quantifiable = false;
          ++i_;
          // `continue` keeps the flags set in this case; cases that `break` reach the end of the
          // loop, where a fresh element is marked as ready for a quantifier.
          continue;
        case ')':
          if (depth == 0) return "unbalanced parenthesis";
          --depth;
          push(PatternToken::Kind::GroupClose);
          quantifiable = true;
          quantified = false;
          ++i_;
          continue;
        case '*':
        case '+':
        case '?':
          // Also what refuses lazy forms: in "a*?" the '?' arrives while the star is already set.
          if (quantified) return "a quantifier after a quantifier is not supported";
          if (!quantifiable) return "a quantifier with nothing to repeat";
          // back() exists, since something quantifiable has pushed a token: a character set or,
          // for "(ab)+", the group's closing element.
          if (out_)
            out_->tokens.back().quantifier = c == '*'   ? Quantifier::Star
                                             : c == '+' ? Quantifier::Plus
                                                        : Quantifier::Optional;
          quantified = true;
          ++i_;
          continue;
        case '|':
          return "disjunction (|) is not supported";
        case '^':
          return "^ is only supported as the first character";
        case '$':
          return "$ is only supported as the last character";
        case '{':
          if (isCountedRepetition(p_, i_)) return "counted repetition {n,m} is not supported";
          literal(c);
          break;
        case '.': {
          CharSet any;
          // All 128 ASCII values, line breaks included.
          any.bits = {~std::uint64_t{0}, ~std::uint64_t{0}};
          chars(any, false);
          ++i_;
          break;
        }
        case '[':
          if (auto problem = characterSet()) return problem;
          break;
        case '\\': {
          if (i_ + 1 >= end_) return "a backslash at the end";
          const char e = p_[i_ + 1];
          if (auto problem = escapeProblem(e)) return problem;
          // literal() steps over one character and the increment below over the other, so the two
          // characters of the escape are consumed.
          literal(escapedCharacter(e));
          ++i_;
          break;
        }
        default:
          literal(c);
      }
      quantifiable = true;
      quantified = false;
    }
    if (depth != 0) return "unbalanced parenthesis";
    return std::nullopt;
  }

 private:
  // Whether the character at `at` is escaped by an odd number of backslashes before it.
  bool escapedAt(std::size_t at) const {
    // Backslashes pair up from the left, so an even run before a character escapes only itself.
    // The bound stops the count at the pattern's start.
    std::size_t backslashes = 0;
    while (at > backslashes && p_[at - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
  }

  // Shared by plain text and sets, so both take the same escapes. Digits and letters are refused
  // except for the five control escapes; punctuation such as `\.` passes.
  static std::optional<std::string> escapeProblem(char e) {
    if (isDigit(e)) return e == '0' ? "\\0 is not supported" : "back-references are not supported";
    switch (e) {
      case 'b':
      case 'B':
        return "word boundaries are not supported";
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
        return std::string("built-in character classes such as \\") + e + " are not supported";
      case 't':
      case 'n':
      case 'r':
      case 'f':
      case 'v':
        return std::nullopt;
      default:
        if (isLetter(e)) return std::string("the escape \\") + e + " is not supported";
        return std::nullopt;
    }
  }

  // Expects a character that escapeProblem() let through; anything but the five letters stands for
  // itself.
  static char escapedCharacter(char e) {
    switch (e) {
      case 't':
        return '\t';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      default:
        return e;
    }
  }

  // Works on its own cursor and moves i_ past the ']' only on success; after a problem run()
  // returns at once, so the old position does no harm.
  std::optional<std::string> characterSet() {
    std::size_t i = i_ + 1;
    bool negated = false;
    if (i < end_ && p_[i] == '^') {
      negated = true;
      ++i;
    }
    CharSet set;
    bool empty = true;
    while (true) {
      if (i >= end_) return "an unterminated character set";
      char c = p_[i];
      // Tested before anything else, so a ']' placed first closes the set: "[]" is empty and
      // refused, whereas "[^]" passes and excludes nothing.
      if (c == ']') break;
      if (c == '\\') {
        if (i + 1 >= end_) return "an unterminated character set";
        if (auto problem = escapeProblem(p_[i + 1])) return problem;
        c = escapedCharacter(p_[i + 1]);
        ++i;
      }
      ++i;
      unsigned char high = static_cast<unsigned char>(c);
      // A '-' makes a range only with an end after it: "[a-c]" adds 97 to 99, while in "[a-]" and
      // "[-a]" it is an ordinary member.
      if (i + 1 < end_ && p_[i] == '-' && p_[i + 1] != ']') {
        char h = p_[i + 1];
        i += 2;
        if (h == '\\') {
          if (i >= end_) return "an unterminated character set";
          if (auto problem = escapeProblem(p_[i])) return problem;
          h = escapedCharacter(p_[i]);
          ++i;
        }
        high = static_cast<unsigned char>(h);
        // Compared after escapes are resolved. Equal ends are fine, as in "[a-a]"; "[z-a]" is 122
        // to 97 and fails.
        if (high < static_cast<unsigned char>(c)) return "a character range out of order";
      }
      if (out_)
        for (unsigned v = static_cast<unsigned char>(c); v <= high; ++v) set.add(v);
      empty = false;
    }
    if (empty && !negated) return "an empty character set";
    // The listed characters are stored as written and the flag goes beside them, so a reader of
    // the token must combine has() with `negated`.
    chars(set, false, 0, negated);
    i_ = i + 1;
    return std::nullopt;
  }

  // Consumes the character, unlike chars(), which leaves the cursor to its caller.
  void literal(char c) {
    CharSet set;
    set.add(static_cast<unsigned char>(c));
    chars(set, true, c);
    ++i_;
  }

  void chars(const CharSet& set, bool isLiteral, char character = 0, bool negated = false) {
    if (!out_) return;
    PatternToken token;
    token.chars = set;
    token.negated = negated;
    token.literal = isLiteral;
    token.character = character;
    out_->tokens.push_back(token);
  }

  void push(PatternToken::Kind kind) {
    if (!out_) return;
    PatternToken token;
    token.kind = kind;
    out_->tokens.push_back(token);
  }

  std::string_view p_;
  ParsedPattern* out_;
  std::size_t i_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::optional<std::string> parseUrlFilter(std::string_view pattern, ParsedPattern* parsed) {
  if (parsed) {
    // Cleared rather than replaced, so that parsing many patterns into one reuses its memory.
    parsed->anchoredStart = parsed->anchoredEnd = false;
    parsed->tokens.clear();
    // No character yields more than one token, and anchors and quantifiers yield none, so the
    // vector does not grow during the run.
    parsed->tokens.reserve(pattern.size());
  }
  return Parser(pattern, parsed).run();
}

}  // namespace vantrel
