/*
 * Parses a JSON rule list, judges each rule and, when asked, gathers the accepted ones.
 * compileRuleList walks the array and hands each item to readRule, which passes its two halves to
 * readTrigger and readAction; these use the small list readers and parseUrlFilter. Each reader
 * returns the first problem it meets, or nothing, and the walk records it and moves on to the next
 * rule. A null output pointer runs the same checks without storing a rule, so the verdict does not
 * depend on whether rules are wanted.
 */
#include "platform/host/content_rules/rule_list_compiler.h"

#include <simdjson.h>

#include "platform/host/content_rules/url_filter_syntax.h"

namespace vantrel {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Searched from top to bottom by resourceTypeNamed. A new type also needs its bit inside
// kAllResourceTypes, the default mask, or rules without a "resource-type" would not cover it.
constexpr std::pair<std::string_view, std::uint16_t> kResourceTypes[] = {
    {"document", kDocument},
    {"image", kImage},
    {"style-sheet", kStyleSheet},
    {"script", kScript},
    {"font", kFont},
    {"raw", kRaw},
    {"svg-document", kSvgDocument},
    {"media", kMedia},
    {"popup", kPopup},
    {"ping", kPing},
    {"fetch", kFetch},
    {"websocket", kWebSocket},
    {"other", kOther},
};

// 0 stands for an unknown name, which readNames turns into a rejection; a real value must
// therefore be a nonzero bit.
std::uint8_t loadTypeNamed(std::string_view name) {
  return name == "first-party" ? kFirstParty : name == "third-party" ? kThirdParty : 0;
}
std::uint8_t loadContextNamed(std::string_view name) {
  return name == "top-frame" ? kTopFrame : name == "child-frame" ? kChildFrame : 0;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A list of known names ("resource-type", "load-type", "load-context") as a mask.
template <typename Lookup>
std::optional<std::string> readNames(std::string_view key, element value, Lookup lookup,
                                     unsigned& mask) {
  simdjson::dom::array array;
  // simdjson's get() returns an error code, so a true condition here and in the readers below
  // means failure.
  if (value.get_array().get(array)) return std::string(key) + " is not a list";
  // Starts from nothing, so the listed names replace the rule's default of all types. ["image",
  // "script"] gives 2 | 8 = 10, and repeating a name changes nothing.
  mask = 0;
  for (element item : array) {
    std::string_view name;
    if (item.get_string().get(name)) return std::string(key) + " holds a value that is not text";
    const unsigned bit = lookup(name);
    if (!bit) return std::string(key) + ": unknown value " + quoted(name);
    mask |= bit;
  }
  // Each accepted name adds a nonzero bit, so a zero mask here can only come from a list without
  // items.
  if (!mask) return std::string(key) + " is an empty list";
  return std::nullopt;
}

// With null `values` the names are only checked. A problem in a later name leaves the earlier ones
// in `values`; the caller then drops the whole rule.
std::optional<std::string> readDomains(std::string_view key, element value,
                                       std::vector<std::string>* values) {
  simdjson::dom::array array;
  if (value.get_array().get(array)) return std::string(key) + " is not a list";
  bool any = false;
  for (element item : array) {
    std::string_view name;
    if (item.get_string().get(name)) return std::string(key) + " holds a value that is not text";
    // One leading '*' is set aside for the check: "*example.com" passes, while "*" alone leaves
    // nothing and "a*b" still holds a star. The name is stored with its star.
    std::string_view bare = name.substr(!name.empty() && name[0] == '*' ? 1 : 0);
    bool fine = !bare.empty();
    for (char c : bare)
      if (static_cast<unsigned char>(c) >= 128 || (c >= 'A' && c <= 'Z') || c == '*') fine = false;
    if (!fine) return std::string(key) + ": " + quoted(name) + " is not a lower-case ASCII name";
    if (values) values->emplace_back(name);
    any = true;
  }
  if (!any) return std::string(key) + " is an empty list";
  return std::nullopt;
}

std::optional<std::string> readTopUrls(std::string_view key, element value,
                                       std::vector<std::string>* values) {
  simdjson::dom::array array;
  if (value.get_array().get(array)) return std::string(key) + " is not a list";
  bool any = false;
  for (element item : array) {
    std::string_view pattern;
    if (item.get_string().get(pattern)) return std::string(key) + " holds a value that is not text";
    // The null result asks for the verdict alone; the pattern is kept as text, to be parsed again
    // by whoever matches with it.
    if (auto problem = parseUrlFilter(pattern, nullptr))
      return std::string(key) + ": " + quoted(pattern) + ": " + *problem;
    if (values) values->emplace_back(pattern);
    any = true;
  }
  if (!any) return std::string(key) + " is an empty list";
  return std::nullopt;
}

// Fields are taken in the order of the JSON, so with several faults the earliest one in the text
// is reported. Keys that are absent leave the rule's defaults in place, which is why `rule` must
// come in fresh.
std::optional<std::string> readTrigger(element trigger, ContentRule* rule) {
  simdjson::dom::object object;
  if (trigger.get_object().get(object)) return "the trigger is not an object";
  bool hasFilter = false;
  int conditions = 0;
  for (auto field : object) {
    const std::string_view key = field.key;
    const element value = field.value;
    if (key == "url-filter") {
      std::string_view filter;
      if (value.get_string().get(filter)) return "url-filter is not text";
      if (auto problem = parseUrlFilter(filter, nullptr)) return "url-filter: " + *problem;
      // The view points into the parser's memory, which ends with compileRuleList; assigning it to
      // the string makes the copy that outlives it.
      if (rule) rule->urlFilter = filter;
      hasFilter = true;
    } else if (key == "url-filter-is-case-sensitive") {
      bool sensitive = false;
      if (value.get_bool().get(sensitive)) return "url-filter-is-case-sensitive is not a boolean";
      if (rule) rule->caseSensitive = sensitive;
    } else if (key == "resource-type") {
      unsigned mask = 0;
      if (auto problem = readNames(key, value, resourceTypeNamed, mask)) return problem;
      if (rule) rule->resourceTypes = static_cast<std::uint16_t>(mask);
    } else if (key == "load-type") {
      unsigned mask = 0;
      if (auto problem = readNames(key, value, loadTypeNamed, mask)) return problem;
      if (rule) rule->loadTypes = static_cast<std::uint8_t>(mask);
    } else if (key == "load-context") {
      unsigned mask = 0;
      if (auto problem = readNames(key, value, loadContextNamed, mask)) return problem;
      if (rule) rule->loadContexts = static_cast<std::uint8_t>(mask);
    } else if (key == "if-domain" || key == "unless-domain" || key == "if-top-url" ||
               key == "unless-top-url") {
      // Counts occurrences, not distinct keys: "if-domain" written twice is rejected as well. This
      // also keeps conditionValues from mixing the values of two conditions.
      if (++conditions > 1)
        return "more than one of if-domain, unless-domain, if-top-url and unless-top-url";
      std::vector<std::string>* values = rule ? &rule->conditionValues : nullptr;
      // Just four keys reach this branch, so the ending is enough to tell the domain lists from
      // the top-address patterns.
      const bool domains = key.ends_with("domain");
      if (auto problem =
              domains ? readDomains(key, value, values) : readTopUrls(key, value, values))
        return problem;
      if (rule)
        rule->condition = key == "if-domain"       ? ContentRule::Condition::IfDomain
                          : key == "unless-domain" ? ContentRule::Condition::UnlessDomain
                          : key == "if-top-url"    ? ContentRule::Condition::IfTopUrl
                                                   : ContentRule::Condition::UnlessTopUrl;
    }
    // Other keys are ignored, as the browser ignores them.
  }
  if (!hasFilter) return "the trigger has no url-filter";
  return std::nullopt;
}

std::optional<std::string> readAction(element action, ContentRule* rule) {
  simdjson::dom::object object;
  if (action.get_object().get(object)) return "the action is not an object";
  element typeValue;
  if (object["type"].get(typeValue)) return "the action has no type";
  std::string_view type;
  if (typeValue.get_string().get(type)) return "the action's type is not text";
  ActionType kind;
  if (type == "block") {
    kind = ActionType::Block;
  } else if (type == "block-cookies") {
    kind = ActionType::BlockCookies;
  } else if (type == "css-display-none") {
    kind = ActionType::CssDisplayNone;
    std::string_view selector;
    element selectorValue;
    // The order matters: the lookup fills selectorValue before the second half reads it. A missing
    // selector and one that is not text give the same reason.
    if (object["selector"].get(selectorValue) || selectorValue.get_string().get(selector))
      return "css-display-none needs a selector";
    if (rule) rule->selector = selector;
  } else if (type == "ignore-previous-rules") {
    kind = ActionType::IgnorePreviousRules;
  } else if (type == "make-https") {
    kind = ActionType::MakeHttps;
  } else {
    return "unknown action type " + quoted(type);
  }
  // Unknown types have returned by now, so `kind` is set on each path that gets here.
  if (rule) rule->action = kind;
  return std::nullopt;
}

// Both halves must be present before either is read, so a rule with a bad trigger and no action is
// reported as "no action".
std::optional<std::string> readRule(element item, ContentRule* rule) {
  simdjson::dom::object object;
  if (item.get_object().get(object)) return "not an object";
  element trigger, action;
  if (object["trigger"].get(trigger)) return "no trigger";
  if (object["action"].get(action)) return "no action";
  if (auto problem = readTrigger(trigger, rule)) return problem;
  return readAction(action, rule);
}

}  // namespace

// The boundary is inclusive: 15 gives 150000, 14.8 gives 50000.
std::size_t contentRuleLimit(double platformVersion) {
  return platformVersion >= 15 ? 150000 : 50000;
}

std::uint16_t resourceTypeNamed(std::string_view name) {
  for (const auto& [text, bit] : kResourceTypes)
    if (text == name) return bit;
  return 0;
}

// Rule numbers count from 0. This looks at the kept rejections, not at rejectedCount, so with
// `keepRejections` 0 it can return nothing for a refused list; accepted() gives the verdict.
std::optional<std::string> RuleListCheck::firstProblem() const {
  if (fileReason) return fileReason;
  if (!rejections.empty())
    return "rule " + std::to_string(rejections.front().index) + ": " + rejections.front().reason;
  return std::nullopt;
}

RuleListCheck compileRuleList(std::string_view json, std::size_t limit,
                              std::vector<ContentRule>* rules, std::size_t keepRejections) {
  RuleListCheck check;
  check.limit = limit;
  // Owns the parsed document that the elements and text views below point into, so it must outlive
  // the loop. Being local, it shares nothing between threads.
  simdjson::dom::parser parser;
  element root;
  // simdjson reads in blocks that may pass the end of its input; `true` lets it copy the text into
  // a padded buffer first, so callers need not pad.
  if (auto error = parser.parse(json.data(), json.size(), true).get(root)) {
    check.fileReason = std::string("not JSON (") + simdjson::error_message(error) + ")";
    return check;
  }
  simdjson::dom::array array;
  if (root.get_array().get(array)) {
    check.fileReason = "the top level is not an array";
    return check;
  }
  check.ruleCount = array.size();
  if (check.ruleCount == 0) {
    check.fileReason = "no rules";
    return check;
  }
  // No return here: the rules are still read, so a list that is too long also gets its rejections
  // and accepted rules. The reason already set makes accepted() false.
  if (check.ruleCount > limit)
    check.fileReason = "more rules than the limit of " + std::to_string(limit);
  // Counts what the caller's vector already holds, since rules are appended to it.
  if (rules) rules->reserve(rules->size() + check.ruleCount);
  std::size_t index = 0;
  ContentRule rule;
  for (element item : array) {
    // The last round moved from this object or left it half filled by a rejected rule; without the
    // reset, old values would leak into the next rule.
    if (rules) rule = ContentRule{};
    if (auto problem = readRule(item, rules ? &rule : nullptr)) {
      // The cap limits the stored reasons only. With 250 bad rules and room for 100, the list
      // holds 100 and rejectedCount reaches 250.
      if (check.rejections.size() < keepRejections)
        check.rejections.push_back({index, std::move(*problem)});
      ++check.rejectedCount;
    } else if (rules) {
      rules->push_back(std::move(rule));
    }
    // Advances for rejected rules too, so an index is a position in the JSON array, not in
    // `rules`.
    ++index;
  }
  return check;
}

}  // namespace vantrel
