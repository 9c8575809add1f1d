/*
 * Checks a content-blocker rule list and describes what is wrong with it in words.
 * ruleListProblems() parses the text and gives each rule to one RuleChecker, which walks through
 * trigger and action and goes on after a problem, so one pass can report several. Patterns go
 * through urlFilterProblem(), a single scan from left to right that stops at the first problem,
 * with characterClass() taking over at each bracket.
 */
#include "rule_format.h"

#include <simdjson.h>
#include <algorithm>
#include <cctype>
#include <set>

namespace vantrel::testing {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Where char is signed, bytes from 0x80 up are negative and would pass the comparison without the
// cast.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Letters and digits are no punctuation, so class escapes such as \d and \b are refused. The cast
// is needed because ispunct is undefined for negative values.
bool isEscapable(char c) {
  return std::ispunct(static_cast<unsigned char>(c)) || c == ' ';
}

// A bracketed class starting at pattern[i] == '['; returns the index after it or a problem.
std::optional<std::string> characterClass(std::string_view pattern, std::size_t& i) {
  std::size_t j = i + 1;
  if (j < pattern.size() && pattern[j] == '^') ++j;
  int members = 0;
  // It is -1 at the start and after a finished range, where a '-' cannot begin a range and counts
  // as an ordinary character. So in "[-.]" the dash is a member.
  int previous = -1;  // the last single character, for ranges
  // A ']' right after the opening, or after its '^', ends the class at once and leaves it empty.
  while (j < pattern.size() && pattern[j] != ']') {
    char c = pattern[j];
    if (c == '\\') {
      if (j + 1 >= pattern.size()) return "escape at the end";
      if (!isEscapable(pattern[j + 1]))
        return std::string("unsupported escape \\") + pattern[j + 1] + " in a class";
      previous = static_cast<unsigned char>(pattern[j + 1]);
      j += 2;
    } else if (c == '-' && previous >= 0 && j + 1 < pattern.size() && pattern[j + 1] != ']') {
      // The condition above has excluded a '-' just before ']', which stands for itself as in
      // "[0-9_-]". Here `previous` is the start of the range: in "[z-a]" it is 'z', and the
      // smaller 'a' is refused.
      char last = pattern[j + 1];
      if (last == '\\') return "escaped range end";
      if (static_cast<unsigned char>(last) < previous) return "range out of order";
      previous = -1;
      j += 2;
    } else {
      if (c == '[') return "nested class";
      previous = static_cast<unsigned char>(c);
      ++j;
    }
    // Counts the steps of the loop and not the characters matched; "a-z" adds 2. Only the
    // difference between zero and more matters.
    ++members;
  }
  if (j >= pattern.size()) return "unterminated class";
  if (members == 0) return "empty class";
  // The caller's index moves only on success; after a problem it still points at the '['.
  i = j + 1;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> urlFilterProblem(std::string_view pattern) {
  if (pattern.empty()) return "empty pattern";
  if (!isAscii(pattern)) return "not ASCII";
  // A leading '^' is skipped here, so one met in the loop is out of place.
  std::size_t i = pattern[0] == '^' ? 1 : 0;
  // Tells whether the item just read can be repeated; it is false at the start, after '(' and
  // after a quantifier.
  bool quantifiable = false;
  std::vector<std::size_t> groups;  // where each open group's content starts
  while (i < pattern.size()) {
    const char c = pattern[i];
    switch (c) {
      case '\\':
        // A backslash as the last character has nothing to escape, and reading on would go past
        // the end.
        if (i + 1 >= pattern.size()) return "escape at the end";
        if (!isEscapable(pattern[i + 1]))
          return std::string("unsupported escape \\") + pattern[i + 1];
        i += 2;
        quantifiable = true;
        break;
      case '[':
        if (auto problem = characterClass(pattern, i)) return problem;
        quantifiable = true;
        break;
      case '(':
        if (i + 1 < pattern.size() && pattern[i + 1] == '?') return "group modifier (?";
        // The index moves first, so the stack holds the place after the '('. In "()" that place is
        // the ')' itself, which is how an empty group is found below.
        groups.push_back(++i);
        quantifiable = false;
        break;
      case ')':
        if (groups.empty()) return "unbalanced )";
        if (groups.back() == i) return "empty group";
        groups.pop_back();
        ++i;
        // A closed group counts as one item, so "(gif)?" is accepted.
        quantifiable = true;
        break;
      case '*':
      case '+':
      case '?':
        if (!quantifiable) return std::string("quantifier ") + c + " without an atom";
        ++i;
        // A quantifier cannot follow another, which refuses "a**" as well as the lazy form "a+?".
        quantifiable = false;
        break;
      case '{':
      case '}':
        return "counted repetition";
      case '|':
        return "alternation";
      case '^':
        return "^ not at the start";
      case '$':
        // Only the very last character may be '$', so one before a closing parenthesis is refused
        // too.
        if (i + 1 != pattern.size()) return "$ not at the end";
        ++i;
        quantifiable = false;
        break;
      case ']':
        return "unbalanced ]";
      default:
        // The dot needs no case of its own: it lands here like a letter and can be repeated.
        if (!std::isprint(static_cast<unsigned char>(c))) return "control character";
        ++i;
        quantifiable = true;
    }
  }
  if (!groups.empty()) return "unbalanced (";
  return std::nullopt;
}

namespace {

// Checks rules one after another and appends to the caller's vector, which has to outlive the
// checker. rule() sets where_ first, because every message of the methods it calls starts with it.
class RuleChecker {
 public:
  explicit RuleChecker(std::vector<std::string>& problems) : problems_(problems) {}

  void rule(element value, std::size_t index) {
    where_ = "rule " + std::to_string(index);
    object fields;
    // simdjson returns an error code that is zero on success, so a true condition means that the
    // value has another type.
    if (value.get_object().get(fields)) return problem("is not an object");
    bool hasTrigger = false, hasAction = false;
    for (auto [key, member] : fields) {
      if (key == "trigger") {
        hasTrigger = true;
        trigger(member);
      } else if (key == "action") {
        hasAction = true;
        action(member);
      } else {
        problem("has the unknown field " + std::string(key));
      }
    }
    if (!hasTrigger) problem("has no trigger");
    if (!hasAction) problem("has no action");
  }

 private:
  void problem(const std::string& text) { problems_.push_back(where_ + ": " + text); }

  void trigger(element value) {
    object fields;
    if (value.get_object().get(fields)) return problem("trigger is not an object");
    bool hasFilter = false;
    // Counts the four domain and top-URL fields together, because a trigger may hold at most one
    // of them.
    int domainOrTopUrl = 0;
    for (auto [key, member] : fields) {
      const std::string name(key);
      if (name == "url-filter") {
        hasFilter = true;
        std::string_view pattern;
        if (member.get_string().get(pattern)) {
          problem("url-filter is not a string");
        } else if (auto why = urlFilterProblem(pattern)) {
          problem("url-filter " + std::string(pattern) + ": " + *why);
        }
      } else if (name == "url-filter-is-case-sensitive") {
        if (!member.is_bool()) problem(name + " is not a boolean");
      } else if (name == "if-domain" || name == "unless-domain") {
        ++domainOrTopUrl;
        strings(member, name, [](std::string_view domain) -> std::optional<std::string> {
          // rfind with position 0 tests for a leading '*', and one such star is dropped:
          // "*example.com" is checked as "example.com", while "*" alone leaves an empty host and
          // is refused.
          std::string_view host = domain.substr(domain.rfind('*', 0) == 0 ? 1 : 0);
          bool ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
          });
          if (!ok) return "not a lower-case ASCII domain";
          return std::nullopt;
        });
      } else if (name == "if-top-url" || name == "unless-top-url") {
        ++domainOrTopUrl;
        // Top URLs are patterns too and follow the same rules as url-filter.
        strings(member, name, urlFilterProblem);
      } else if (name == "resource-type") {
        static const std::set<std::string_view> kTypes = {"document",     "image", "style-sheet",
                                                          "script",       "font",  "raw",
                                                          "svg-document", "media", "popup"};
        strings(member, name, [](std::string_view type) -> std::optional<std::string> {
          if (!kTypes.count(type)) return "unknown resource type";
          return std::nullopt;
        });
      } else if (name == "load-type") {
        strings(member, name, [](std::string_view type) -> std::optional<std::string> {
          if (type != "first-party" && type != "third-party") return "unknown load type";
          return std::nullopt;
        });
      } else {
        problem("trigger has the unknown field " + name);
      }
    }
    if (!hasFilter) problem("trigger has no url-filter");
    if (domainOrTopUrl > 1)
      problem("trigger combines if-domain, unless-domain, if-top-url or unless-top-url");
  }

  // Checks an array of strings; `check` returns the problem of one text or nothing. An empty array
  // is a problem in itself, and a bad item does not stop the check of the following ones.
  template <class Check>
  void strings(element value, const std::string& name, Check check) {
    array items;
    if (value.get_array().get(items)) return problem(name + " is not an array");
    if (items.begin() == items.end()) return problem(name + " is empty");
    for (element item : items) {
      std::string_view text;
      if (item.get_string().get(text)) {
        problem(name + " holds a non-string");
      } else if (auto why = check(text)) {
        problem(name + " " + std::string(text) + ": " + *why);
      }
    }
  }

  void action(element value) {
    object fields;
    if (value.get_object().get(fields)) return problem("action is not an object");
    // Stays empty when the action has no type, which is then reported below as the unknown type
    // ''.
    std::string_view type;
    bool hasSelector = false;
    for (auto [key, member] : fields) {
      if (key == "type") {
        if (member.get_string().get(type)) problem("action type is not a string");
      } else if (key == "selector") {
        hasSelector = true;
        std::string_view selector;
        if (member.get_string().get(selector) || selector.empty())
          problem("selector is not a non-empty string");
      } else {
        problem("action has the unknown field " + std::string(key));
      }
    }
    static const std::set<std::string_view> kTypes = {"block", "block-cookies", "css-display-none",
                                                      "ignore-previous-rules", "make-https"};
    // Returns early, since it cannot be said whether an unknown type needs a selector.
    if (!kTypes.count(type)) return problem("action type '" + std::string(type) + "' is unknown");
    // The two sides differ when css-display-none lacks its selector or when another type has one.
    if ((type == "css-display-none") != hasSelector)
      problem("a selector belongs to css-display-none, and only there");
  }

  std::vector<std::string>& problems_;
  std::string where_;
};

}  // namespace

std::vector<std::string> ruleListProblems(std::string_view jsonText) {
  std::vector<std::string> problems;
  simdjson::dom::parser parser;
  // simdjson needs readable bytes after the text, so the text is copied into a padded buffer. The
  // elements point into the parser's memory, so the parser has to live until the last rule is
  // checked.
  simdjson::padded_string padded(jsonText);
  array rules;
  // An error from parsing carries through get_array(), so broken JSON and a top level of another
  // type both end here, with one problem and no rules checked.
  if (auto error = parser.parse(padded).get_array().get(rules)) {
    problems.push_back(std::string("not a JSON array: ") + simdjson::error_message(error));
    return problems;
  }
  RuleChecker checker(problems);
  std::size_t index = 0;
  // Rules are numbered from 0 in the messages.
  for (element rule : rules) checker.rule(rule, index++);
  return problems;
}

}  // namespace vantrel::testing
