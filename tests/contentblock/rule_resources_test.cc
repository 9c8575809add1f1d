/*
 * Tests the rule-list checker itself and then applies it to the rule files the filter categories
 * name. The first tests feed it accepted forms, rules with one thing wrong and single patterns on
 * both sides of the supported subset. The last one reads each category's resource from the source
 * tree and expects a valid list with at least one rule, so its verdict is worth only as much as
 * the checker the others test.
 */
#include <gtest/gtest.h>

#include <string>

#include "contentblock/filter_categories.h"
#include "rule_format.h"
#include "support/test_platform.h"
#include "test_files.h"

namespace vantrel::testing {
namespace {

// Gives an empty string for no problems, so a comparison with "" prints the whole list when it
// fails. The line break before each problem sets them apart in the message.
std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += "\n  " + problem;
  return text;
}

TEST(RuleFormatTest, AcceptsTheFormsOfTheFormat) {
  // The delimiter "json" is needed because one pattern ends in a parenthesis and a quote, which
  // would close a plain raw string. Backslashes are doubled for JSON alone, so the checker sees a
  // single one.
  const char* rules = R"json([
    {"trigger": {"url-filter": "^[a-z]+://([^/:]+\\.)?ads\\.example[:/]"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": ".*", "resource-type": ["image", "popup"], "load-type": ["third-party"]},
     "action": {"type": "block"}},
    {"trigger": {"url-filter": "a+b?c*$", "url-filter-is-case-sensitive": true,
                 "if-domain": ["*example.com", "news.example.org"]},
     "action": {"type": "css-display-none", "selector": ".ad, #banner"}},
    {"trigger": {"url-filter": "\\/\\?\\*\\(x\\)", "unless-top-url": ["^https://safe\\.example/"]},
     "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "[a-zA-Z0-9_-]+\\.js"}, "action": {"type": "make-https"}},
    {"trigger": {"url-filter": ".*", "load-type": ["first-party"]}, "action": {"type": "block-cookies"}}
  ])json";
  EXPECT_EQ(joined(ruleListProblems(rules)), "");
}

TEST(RuleFormatTest, RejectsWhatTheCompilerRejects) {
  struct Case {
    const char* name;
    const char* rule;
    const char* problem;
  };
  // The last member is a fragment looked for in the joined problems, so a rule may cause further
  // problems without failing its case.
  const Case cases[] = {
      {"no trigger", R"({"action": {"type": "block"}})", "has no trigger"},
      {"no action", R"({"trigger": {"url-filter": "a"}})", "has no action"},
      {"extra rule field",
       R"({"trigger": {"url-filter": "a"}, "action": {"type": "block"}, "x": 1})",
       "unknown field x"},
      {"no url-filter", R"({"trigger": {"resource-type": ["image"]}, "action": {"type": "block"}})",
       "has no url-filter"},
      {"url-filter not a string", R"({"trigger": {"url-filter": 1}, "action": {"type": "block"}})",
       "url-filter is not a string"},
      {"unknown trigger field",
       R"({"trigger": {"url-filter": "a", "domain": ["x"]}, "action": {"type": "block"}})",
       "unknown field domain"},
      {"case flag not boolean",
       R"({"trigger": {"url-filter": "a", "url-filter-is-case-sensitive": "yes"}, "action": {"type": "block"}})",
       "is not a boolean"},
      {"unknown resource type",
       R"({"trigger": {"url-filter": "a", "resource-type": ["images"]}, "action": {"type": "block"}})",
       "unknown resource type"},
      {"resource type not in an array",
       R"({"trigger": {"url-filter": "a", "resource-type": "image"}, "action": {"type": "block"}})",
       "resource-type is not an array"},
      {"empty load type",
       R"({"trigger": {"url-filter": "a", "load-type": []}, "action": {"type": "block"}})",
       "load-type is empty"},
      {"unknown load type",
       R"({"trigger": {"url-filter": "a", "load-type": ["third"]}, "action": {"type": "block"}})",
       "unknown load type"},
      {"upper-case domain",
       R"({"trigger": {"url-filter": "a", "if-domain": ["Example.com"]}, "action": {"type": "block"}})",
       "not a lower-case ASCII domain"},
      {"domain and top url",
       R"({"trigger": {"url-filter": "a", "if-domain": ["a.b"], "unless-top-url": ["x"]}, "action": {"type": "block"}})",
       "combines"},
      {"bad top url pattern",
       R"({"trigger": {"url-filter": "a", "if-top-url": ["a|b"]}, "action": {"type": "block"}})",
       "alternation"},
      {"unknown action type", R"({"trigger": {"url-filter": "a"}, "action": {"type": "hide"}})",
       "'hide' is unknown"},
      {"no action type", R"({"trigger": {"url-filter": "a"}, "action": {}})", "'' is unknown"},
      {"selector missing",
       R"({"trigger": {"url-filter": "a"}, "action": {"type": "css-display-none"}})",
       "a selector belongs"},
      {"selector on block",
       R"({"trigger": {"url-filter": "a"}, "action": {"type": "block", "selector": ".ad"}})",
       "a selector belongs"},
      {"rule not an object", R"("block")", "is not an object"},
  };
  for (const Case& c : cases) {
    // The checker takes a whole list, so each rule is wrapped in an array of one.
    const std::string list = std::string("[") + c.rule + "]";
    EXPECT_NE(joined(ruleListProblems(list)).find(c.problem), std::string::npos)
        << c.name << ": expected '" << c.problem << "', got" << joined(ruleListProblems(list));
  }
  // An object at the top is refused before any rule is looked at, so this text goes in without the
  // brackets added above.
  EXPECT_FALSE(ruleListProblems(R"({"trigger": {}})").empty()) << "top level not an array";
}

TEST(RuleFormatTest, KeepsUrlFiltersInsideTheSupportedSubset) {
  struct Case {
    const char* pattern;
    bool supported;
  };
  // These are ordinary string literals, so the doubled backslashes are C++ escapes and the pattern
  // holds one. The two bytes at the end of "caf" are the UTF-8 form of an accented letter and fail
  // the ASCII check, and both "(?" forms are refused at the question mark, whatever follows it.
  const Case cases[] = {
      {".*", true},
      {"^https?://", true},
      {"^[^:]+://+([^:/]+\\.)?example\\.com[:/]", true},
      {"\\.(gif)?$", true},
      {"[-.]ad[0-9]+[^a-z]", true},
      {"", false},
      {"a{2}", false},
      {"a|b", false},
      {"(?=a)b", false},
      {"(?:ab)", false},
      {"a**", false},
      {"a+?", false},
      {"*a", false},
      {"a^b", false},
      {"a$b", false},
      {"(ab", false},
      {"ab)", false},
      {"()", false},
      {"[]", false},
      {"[z-a]", false},
      {"[ab", false},
      {"\\d+", false},
      {"\\bads", false},
      {"a\\", false},
      {"caf\xc3\xa9", false},
  };
  // urlFilterProblem() returns nothing for a supported pattern, hence the negation; value_or gives
  // the message a text in that case.
  for (const Case& c : cases)
    EXPECT_EQ(!urlFilterProblem(c.pattern), c.supported)
        << "'" << c.pattern << "': " << urlFilterProblem(c.pattern).value_or("supported");
}

TEST(RuleResourcesTest, EveryCategoryShipsAValidNonEmptyRuleList) {
  for (const FilterCategory& category : kFilterCategories) {
    // The file name is the category's resource name, a dot and the common type.
    const std::string name =
        std::string(category.ruleResource) + "." + std::string(kRuleResourceType);
    const auto text = readFile(sourceResources() / name);
    // The text is dereferenced below, so a missing file has to end the test here; later categories
    // are then not looked at.
    ASSERT_TRUE(text) << name << " is missing";
    // A problem found here does not end the test, so one run can show the faults of several files.
    EXPECT_EQ(joined(ruleListProblems(*text)), "") << name;
    const auto rules = arrayElements(*text);
    ASSERT_TRUE(rules) << name;
    // An empty array has no rules to complain about and passes the checker, so it needs this check
    // of its own.
    EXPECT_FALSE(rules->empty()) << name;
  }
}

}  // namespace
}  // namespace vantrel::testing
