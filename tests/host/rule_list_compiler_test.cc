/*
 * Checks the compiler that turns a JSON rule list into ContentRule objects, or tells why the
 * browser would not take it. Problems come on two levels: fileReason speaks for the list as a
 * whole, and rejections hold the index and reason of single rules. The tests build lists as text,
 * compile them and compare these results with what is expected; one test also looks into the
 * compiled rules field by field.
 */
#include "platform/host/content_rules/rule_list_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host_test_util.h"

namespace vantrel {
namespace {

// High enough that the count plays no part in the small lists here; it is also what
// contentRuleLimit(15.0) gives.
constexpr std::size_t kLimit = 150000;

// Takes the filter as raw JSON, quotes included, so a caller can also pass something that is not
// text: block("5") gives a numeric url-filter.
std::string block(const std::string& urlFilter) {
  return R"({"trigger":{"url-filter":)" + urlFilter + R"(},"action":{"type":"block"}})";
}

// A list of two good rules around `rule`, so that the rejected rule is number 1.
std::string listAround(const std::string& rule) {
  return "[" + block(R"("a")") + "," + rule + "," + block(R"("b")") + "]";
}

TEST(RuleListCompiler, RejectsEachRuleThatTheBrowserRejectsWithItsReason) {
  // A good action for the cases with a bad trigger, so that the trigger is the one thing left to
  // reject.
  const std::string action = R"("action":{"type":"block"})";
  // The raw strings still pass through the JSON parser, which removes one level of backslashes:
  // \\b in the text reaches the filter check as \b. The x delimiter lets a pattern hold a
  // parenthesis followed by a quote without ending the literal. Reasons are matched as parts of
  // the message, so some entries give just the telling piece.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a rule")", "not an object"},
      {R"({"action":{"type":"block"}})", "no trigger"},
      {R"({"trigger":{"url-filter":"a"}})", "no action"},
      {R"({"trigger":["a"],)" + action + "}", "the trigger is not an object"},
      {R"({"trigger":{"resource-type":["image"]},)" + action + "}",
       "the trigger has no url-filter"},
      {block("5"), "url-filter is not text"},
      {block(R"("")"), "url-filter: an empty pattern"},
      {block(R"("caf\u00e9")"), "url-filter: not ASCII"},
      {block(R"("ads|track")"), "url-filter: disjunction (|) is not supported"},
      {block(R"x("(ad)\\1")x"), "url-filter: back-references are not supported"},
      {block(R"("\\bads")"), "url-filter: word boundaries are not supported"},
      {block(R"("ad\\d+")"), "url-filter: built-in character classes such as \\d"},
      {block(R"("[\\w]+")"), "url-filter: built-in character classes such as \\w"},
      {block(R"("ad{2,3}")"), "url-filter: counted repetition {n,m} is not supported"},
      {block(R"("a^b")"), "url-filter: ^ is only supported as the first character"},
      {block(R"("a$b")"), "url-filter: $ is only supported as the last character"},
      {block(R"("(ads")"), "url-filter: unbalanced parenthesis"},
      {block(R"x("ads)")x"), "url-filter: unbalanced parenthesis"},
      {block(R"("[ads")"), "url-filter: an unterminated character set"},
      {block(R"("[z-a]")"), "url-filter: a character range out of order"},
      {block(R"("*ads")"), "url-filter: a quantifier with nothing to repeat"},
      {block(R"("ads+?")"), "url-filter: a quantifier after a quantifier is not supported"},
      {block(R"x("(?:ads)")x"), "url-filter: groups with (? are not supported"},
      {block(R"("ads\\")"), "url-filter: a backslash at the end"},
      {block(R"("\\x41")"), "url-filter: the escape \\x is not supported"},
      {R"({"trigger":{"url-filter":"a","url-filter-is-case-sensitive":"yes"},)" + action + "}",
       "url-filter-is-case-sensitive is not a boolean"},
      {R"({"trigger":{"url-filter":"a","resource-type":["image","video"]},)" + action + "}",
       "resource-type: unknown value \"video\""},
      {R"({"trigger":{"url-filter":"a","resource-type":"image"},)" + action + "}",
       "resource-type is not a list"},
      {R"({"trigger":{"url-filter":"a","load-type":[]},)" + action + "}",
       "load-type is an empty list"},
      {R"({"trigger":{"url-filter":"a","load-type":["same-site"]},)" + action + "}",
       "load-type: unknown value \"same-site\""},
      {R"({"trigger":{"url-filter":"a","load-context":["iframe"]},)" + action + "}",
       "load-context: unknown value \"iframe\""},
      {R"({"trigger":{"url-filter":"a","if-domain":["Example.com"]},)" + action + "}",
       "if-domain: \"Example.com\" is not a lower-case ASCII name"},
      {R"({"trigger":{"url-filter":"a","unless-domain":["*"]},)" + action + "}",
       "unless-domain: \"*\" is not a lower-case ASCII name"},
      {R"({"trigger":{"url-filter":"a","if-domain":["b\u00fccher.de"]},)" + action + "}",
       "is not a lower-case ASCII name"},
      {R"({"trigger":{"url-filter":"a","if-domain":[]},)" + action + "}",
       "if-domain is an empty list"},
      {R"({"trigger":{"url-filter":"a","if-domain":[1]},)" + action + "}",
       "if-domain holds a value that is not text"},
      {R"({"trigger":{"url-filter":"a","if-domain":["a.com"],"unless-domain":["b.com"]},)" +
           action + "}",
       "more than one of if-domain, unless-domain, if-top-url and unless-top-url"},
      {R"({"trigger":{"url-filter":"a","unless-domain":["a.com"],"if-top-url":["b"]},)" + action +
           "}",
       "more than one of if-domain"},
      {R"({"trigger":{"url-filter":"a","if-top-url":["https://a|b"]},)" + action + "}",
       "if-top-url: \"https://a|b\": disjunction (|) is not supported"},
      {R"({"trigger":{"url-filter":"a"},"action":"block"})", "the action is not an object"},
      {R"({"trigger":{"url-filter":"a"},"action":{"selector":"#ad"}})", "the action has no type"},
      {R"({"trigger":{"url-filter":"a"},"action":{"type":"redirect"}})",
       "unknown action type \"redirect\""},
      {R"({"trigger":{"url-filter":"a"},"action":{"type":"css-display-none"}})",
       "css-display-none needs a selector"},
      {R"({"trigger":{"url-filter":"a"},"action":{"type":"css-display-none","selector":7}})",
       "css-display-none needs a selector"},
  };
  for (const auto& [rule, reason] : cases) {
    RuleListCheck check = compileRuleList(listAround(rule), kLimit);
    EXPECT_FALSE(check.accepted()) << rule;
    // One bad rule is enough to make the list unaccepted, but it is not a problem of the file as
    // such.
    EXPECT_FALSE(check.fileReason) << rule;
    // The rejected rule is counted too, and its index below is its place in the whole list,
    // starting at zero.
    EXPECT_EQ(check.ruleCount, 3u) << rule;
    ASSERT_EQ(check.rejections.size(), 1u) << rule;
    EXPECT_EQ(check.rejections[0].index, 1u) << rule;
    EXPECT_NE(check.rejections[0].reason.find(reason), std::string::npos)
        << rule << " gave: " << check.rejections[0].reason;
  }
}

TEST(RuleListCompiler, AcceptsWhatTheBrowserAccepts) {
  // Several of these lie just beside a rejected form. An escaped | is a plain character and not a
  // disjunction, ad{x opens no counted repetition, the hyphen at the end of [a-] forms no range,
  // and ^ or $ alone is both the first and the last character. Trigger keys such as something-new
  // do not make a rule fail.
  const std::vector<std::string> rules = {
      block(R"(".*")"),
      block(R"("^https?://([^:/]+\\.)?example\\.com[:/]")"),
      block(R"("/addyn\\|.*\\|adtech;")"),
      block(R"("[^a-z0-9_-]ad[sx]?[/.]")"),
      block(R"("ad{x")"),
      block(R"x("(banner)+(-[0-9])*\\.gif$")x"),
      block(R"("^")"),
      block(R"("$")"),
      block(R"("[a-]\\$\\^")"),
      R"({"trigger":{"url-filter":"a","if-frame-url":[5],"something-new":{}},"action":{"type":"block"}})",
      R"({"trigger":{"url-filter":"a","url-filter-is-case-sensitive":true,
          "resource-type":["document","image","style-sheet","script","font","raw","svg-document",
                           "media","popup","ping","fetch","websocket","other"],
          "load-type":["first-party","third-party"],"load-context":["top-frame","child-frame"],
          "if-domain":["example.com","*xn--bcher-kva.de"]},"action":{"type":"block-cookies"}})",
      R"({"trigger":{"url-filter":".*","unless-top-url":["^https://shop\\.example\\.com/"]},
          "action":{"type":"css-display-none","selector":"#ad, .banner"}})",
      R"({"trigger":{"url-filter":"a","unless-domain":["*x.org"]},"action":{"type":"ignore-previous-rules"}})",
      R"({"trigger":{"url-filter":"^http://a\\.com/"},"action":{"type":"make-https"}})",
  };
  std::string list = "[";
  // The list is longer than its opening bracket once a rule is in, so the comma is left out before
  // the first one alone.
  for (const std::string& rule : rules) list += (list.size() > 1 ? "," : "") + rule;
  list += "]";
  std::vector<ContentRule> compiled;
  RuleListCheck check = compileRuleList(list, kLimit, &compiled);
  // The index leads back to the text of the rule, so the message shows which one was refused.
  for (const RuleRejection& rejection : check.rejections)
    ADD_FAILURE() << rules[rejection.index] << ": " << rejection.reason;
  EXPECT_TRUE(check.accepted());
  EXPECT_EQ(check.ruleCount, rules.size());
  ASSERT_EQ(compiled.size(), rules.size());

  // Positions in compiled follow the order of the list above, starting at zero; a rule added
  // before these four would shift the numbers 10 to 13.
  const ContentRule& cookies = compiled[10];
  EXPECT_EQ(cookies.urlFilter, "a");
  EXPECT_TRUE(cookies.caseSensitive);
  // The rule names thirteen resource types, two load types and two load contexts, and together
  // they have to fill each set completely.
  EXPECT_EQ(cookies.resourceTypes, kAllResourceTypes);
  EXPECT_EQ(cookies.loadTypes, kAllLoadTypes);
  EXPECT_EQ(cookies.loadContexts, kAllLoadContexts);
  EXPECT_EQ(cookies.condition, ContentRule::Condition::IfDomain);
  EXPECT_EQ(cookies.conditionValues,
            (std::vector<std::string>{"example.com", "*xn--bcher-kva.de"}));
  EXPECT_EQ(cookies.action, ActionType::BlockCookies);
  const ContentRule& hiding = compiled[11];
  // This rule leaves the flag out, and its filter then ignores case.
  EXPECT_FALSE(hiding.caseSensitive);
  EXPECT_EQ(hiding.condition, ContentRule::Condition::UnlessTopUrl);
  EXPECT_EQ(hiding.action, ActionType::CssDisplayNone);
  EXPECT_EQ(hiding.selector, "#ad, .banner");
  EXPECT_EQ(compiled[12].action, ActionType::IgnorePreviousRules);
  EXPECT_EQ(compiled[13].action, ActionType::MakeHttps);
}

TEST(RuleListCompiler, JudgesTheFileAsAWhole) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string reason;
    std::size_t ruleCount;
  };
  // Three rules against a limit of 2 are still counted in full, while the cases that fail earlier
  // report 0 rules. The byte \xff is not valid UTF-8, so the well-formed array after it does not
  // help. An empty array parses but is refused as well.
  const std::vector<Case> cases = {
      {"[{\"trigger\":", kLimit, "not JSON", 0},
      {"\xff[]", kLimit, "not JSON", 0},
      {R"({"trigger":{"url-filter":"a"},"action":{"type":"block"}})", kLimit,
       "the top level is not an array", 0},
      {"[]", kLimit, "no rules", 0},
      {"[" + block(R"("a")") + "," + block(R"("b")") + "," + block(R"("c")") + "]", 2,
       "more rules than the limit of 2", 3},
  };
  for (const Case& c : cases) {
    RuleListCheck check = compileRuleList(c.text, c.limit);
    EXPECT_FALSE(check.accepted()) << c.text;
    // Has to hold before the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(check.fileReason) << c.text;
    EXPECT_NE(check.fileReason->find(c.reason), std::string::npos) << *check.fileReason;
    // With a reason for the whole file, firstProblem() gives that text unchanged, without the rule
    // number it puts before a rule's reason.
    EXPECT_EQ(check.firstProblem(), check.fileReason);
    EXPECT_EQ(check.ruleCount, c.ruleCount) << c.text;
    EXPECT_EQ(check.limit, c.limit);
  }
  // The two arguments sit on both sides of the step: 14.9 still gets the lower limit, 15.0 already
  // the higher one.
  EXPECT_EQ(contentRuleLimit(14.9), 50000u);
  EXPECT_EQ(contentRuleLimit(15.0), 150000u);
}

TEST(RuleListCompiler, CountsEveryRejectionAndKeepsTheFirstOnes) {
  std::string list = "[";
  // Odd positions get a filter with a disjunction, so rules 1, 3, 5, 7 and 9 are bad. With 3 as
  // the last argument of the call below, five are counted but just 1, 3 and 5 are kept with their
  // reasons.
  for (int i = 0; i < 10; ++i)
    list += std::string(i ? "," : "") + (i % 2 ? block(R"("a|b")") : block(R"("a")"));
  list += "]";
  RuleListCheck check = compileRuleList(list, kLimit, nullptr, 3);
  EXPECT_EQ(check.rejectedCount, 5u);
  ASSERT_EQ(check.rejections.size(), 3u);
  EXPECT_EQ(check.rejections[0].index, 1u);
  EXPECT_EQ(check.rejections[2].index, 5u);
  EXPECT_EQ(check.firstProblem(), "rule 1: url-filter: disjunction (|) is not supported");
}

TEST(RuleListCompiler, AcceptsTheRealLists) {
  const std::filesystem::path corpus = VANTREL_CORPUS;
  // The lists are optional: without the directory the test is skipped and does not fail.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int lists = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".json") continue;
    RuleListCheck check = compileRuleList(testing::readFile(entry.path()), kLimit);
    EXPECT_TRUE(check.accepted()) << entry.path() << ": " << check.firstProblem().value_or("");
    // Guards against a list that is accepted although hardly anything in it was read.
    EXPECT_GT(check.ruleCount, 1000u) << entry.path();
    ++lists;
  }
  // Without this, a directory that holds no .json file would pass with nothing checked.
  EXPECT_GT(lists, 0);
}

}  // namespace
}  // namespace vantrel
