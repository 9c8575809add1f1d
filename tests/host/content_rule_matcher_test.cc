/*
 * Checks the content rule matcher from its parts upwards: pattern search, the literal texts drawn
 * from a pattern, the normal form of addresses, and then whole rule lists. Expected answers for
 * whole lists come from a table written by hand, from a recorded file, and from a slow reference
 * that tries the rules one after another. The table and the reference are compared as text in
 * describe()'s words, so the two must keep the same spelling and order. Rules are known by their
 * position in the list, which also decides what an ignore-previous-rules action cancels.
 */
#include "platform/host/content_rules/content_rule_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/host/content_rules/request_address.h"
#include "platform/read_file.h"
#include "rule_list_generator.h"

namespace vantrel {
namespace {

// parseUrlFilter returns an error or nullopt. A refused filter is recorded as a test failure but
// does not stop the caller, which goes on with whatever was parsed.
UrlPattern compiled(const std::string& filter, bool caseSensitive) {
  ParsedPattern parsed;
  EXPECT_EQ(parseUrlFilter(filter, &parsed), std::nullopt) << filter;
  return UrlPattern(parsed, caseSensitive);
}

TEST(UrlPattern, SearchesTheAddressAsTheBrowsersRegularExpressionsDo) {
  // With the b after it this makes a pattern of 71 characters, more than a 64-bit word has bits.
  // The matching address starts the run at offset 1; the failing one has only 69 letters before
  // the b.
  const std::string longRun(70, 'a');
  struct Case {
    std::string pattern;
    std::string address;
    bool matches;
    bool caseSensitive = false;
  };
  const std::vector<Case> cases = {
      {".*", "", true},
      {".*", "http://a.com/", true},
      {"ads", "http://a.com/ads/x", true},
      {"ads", "http://a.com/ad/s", false},
      {"^https?://", "http://a.com/", true},
      {"^https?://", "xhttp://a.com/", false},
      {"\\.js$", "http://a.com/a.js", true},
      {"\\.js$", "http://a.com/a.json", false},
      {"^a$", "a", true},
      {"^a$", "aa", false},
      {"^(ab)*$", "", true},
      {"^(ab)*$", "abab", true},
      {"^(ab)*$", "aba", false},
      {"(ab)+c", "xababc", true},
      {"(ab)+c", "xac", false},
      {"a?b*c", "c", true},
      {"[^a-z]+", "abc", false},
      {"[^a-z]+", "ab1", true},
      {"[^a-z]+", "ABC", false},
      {"[^a-z]+", "ABC", true, true},
      {"x.*y.*z", "-xaayaaz-", true},
      {"x.*y.*z", "xzy", false},
      {"ADS", "http://a.com/ads", true},
      {"ADS", "http://a.com/ads", false, true},
      {"[A-C]x", "bx", true},
      {"[A-C]x", "bx", false, true},
      {"^[^:]+://+([^:/]+\\.)?example\\.com[:/]", "https://www.example.com/", true},
      {"^[^:]+://+([^:/]+\\.)?example\\.com[:/]", "https://example.com:8080/", true},
      {"^[^:]+://+([^:/]+\\.)?example\\.com[:/]", "https://notexample.com/", false},
      {"/addyn\\|.*\\|adtech;", "http://a.com/addyn|3.0|adtech;x", true},
      {longRun + "b", "x" + longRun + "b", true},
      {longRun + "b", longRun.substr(1) + "b", false},
      {"^" + longRun + "(c|)", "", false},
  };
  for (const Case& c : cases) {
    ParsedPattern parsed;
    if (parseUrlFilter(c.pattern, &parsed)) continue;  // the last case: not in the subset
    EXPECT_EQ(UrlPattern(parsed, c.caseSensitive).matches(c.address), c.matches)
        << c.pattern << " on " << c.address << (c.caseSensitive ? " (case-sensitive)" : "");
  }
  // An unanchored a*$ can match the empty text at the end of an address, so it fits all of them,
  // as a bare ^ does at the start. With both anchors the whole address must consist of the letter
  // a, so that pattern is not universal.
  EXPECT_TRUE(compiled("^", false).matchesEverything());
  EXPECT_TRUE(compiled("a*$", false).matchesEverything());
  EXPECT_FALSE(compiled("^a*$", false).matchesEverything());
}

// Each set's texts must hold one that every matching address holds: a set that misses one makes
// the index lose the rules of the pattern.
TEST(UrlPattern, LiteralAlternativesAreInEveryMatchingAddress) {
  struct Case {
    std::string pattern;
    std::vector<std::string> matching;
    std::size_t sets;  // how many sets the pattern gives
  };
  // A set is a choice of texts, and the sets hold together: a matching address has at least one
  // text from each. The first pattern can be spelt in 2 * 3 * 3 = 18 ways, since the middle class
  // may also be absent, yet it gives one set. In x.*y the gap separates two texts, so there are
  // two sets, and .* offers no text at all.
  const std::vector<Case> cases = {
      {"[/.]ad[_-]?tag[/.?]", {"/adtag/", ".ad_tag?", "x/ad-tag.y"}, 1},
      {"ban+er\\.gif", {"baner.gif", "bannnner.gif"}, 2},
      {"^[^:]+://+([^:/]+\\.)?Tracker\\.com[:/]",
       {"https://tracker.com/", "http://a.b.TRACKER.com:1"},
       3},
      {"[A-C]x[0-9]?y", {"Axy", "cx7y"}, 2},
      {"a+b*c?d", {"ad", "aabbbcd", "abd"}, 3},
      {"(ab)+cd.ef", {"abcd-ef", "ababcdxef"}, 2},
      {"x.*y", {"xy", "x--y"}, 2},
      {".*", {""}, 0},
  };
  for (const Case& c : cases) {
    ParsedPattern parsed;
    ASSERT_EQ(parseUrlFilter(c.pattern, &parsed), std::nullopt) << c.pattern;
    const std::vector<std::vector<std::string>> sets = literalAlternatives(parsed);
    EXPECT_EQ(sets.size(), c.sets) << c.pattern;
    for (const std::string& address : c.matching) {
      // The address must really match first, or the demand on the sets below would prove nothing.
      ASSERT_TRUE(UrlPattern(parsed, false).matches(address)) << c.pattern << " on " << address;
      std::string lowered = address;
      // The texts are looked for in a lowered address, so those drawn from Tracker must come out
      // in lower case too. The cast is needed because tolower is undefined for negative char
      // values.
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (const std::vector<std::string>& set : sets) {
        EXPECT_LE(set.size(), kMaxAlternatives) << c.pattern;
        // An empty text is found in every string and would satisfy the search without narrowing
        // anything, so it does not count.
        EXPECT_TRUE(std::any_of(set.begin(), set.end(),
                                [&](const std::string& text) {
                                  return !text.empty() && lowered.find(text) != std::string::npos;
                                }))
            << c.pattern << " on " << address;
      }
    }
  }
}

TEST(RequestAddress, TakesTheFormTheBrowserGivesContentBlockers) {
  RequestAddress address = RequestAddress::parse("HTTP://User@WWW.News.COM:8080?q=A");
  // Scheme and host are lowered, while the user name and the query keep their case. A slash is put
  // in where the path was empty, and port 8080 stays because it is not the default for http.
  EXPECT_EQ(address.text, "http://User@www.news.com:8080/?q=A");
  EXPECT_EQ(address.host, "www.news.com");
  EXPECT_EQ(address.port, 8080);
  EXPECT_TRUE(address.explicitPort);
  // Parsed again into the same object, nothing of the first address stays.
  RequestAddress::parse("about:blank", address);
  EXPECT_EQ(address.text, "about:blank");
  EXPECT_EQ(address.host, "");
  // An address without a host has no port either, which is told by -1.
  EXPECT_EQ(address.port, -1);
  EXPECT_FALSE(address.explicitPort);
  RequestAddress plain = RequestAddress::parse("https://a.com:443/x");
  // 443 is the default for https, so it is dropped from the text and does not count as explicit.
  // That is why the next comparison finds the same origin in an address that names no port.
  EXPECT_EQ(plain.text, "https://a.com/x");
  EXPECT_FALSE(plain.explicitPort);
  EXPECT_TRUE(plain.sameOrigin(RequestAddress::parse("https://A.com/y")));
  // A different scheme makes another origin, and so does a subdomain of the same host.
  EXPECT_FALSE(plain.sameOrigin(RequestAddress::parse("http://a.com/x")));
  EXPECT_FALSE(plain.sameOrigin(RequestAddress::parse("https://b.a.com/x")));
  EXPECT_EQ(RequestAddress::parse("about:blank").host, "");
  // An address already in that form is taken as it is, with its parts.
  RequestAddress::parse("http://cdn.a.com/Lib.JS?V=1", address);
  EXPECT_EQ(address.text, "http://cdn.a.com/Lib.JS?V=1");
  EXPECT_EQ(address.scheme, "http");
  EXPECT_EQ(address.host, "cdn.a.com");
  // The port is filled in from the scheme although the address names none; explicitPort keeps the
  // two cases apart.
  EXPECT_EQ(address.port, 80);
  EXPECT_FALSE(address.explicitPort);
}

// Rules by index; each request's expected answer follows the browser's documented semantics.
std::vector<ContentRule> tableRules() {
  const std::string list = R"([
    {"trigger":{"url-filter":"ads"},"action":{"type":"block"}},
    {"trigger":{"url-filter":"Track","url-filter-is-case-sensitive":true},"action":{"type":"block"}},
    {"trigger":{"url-filter":".*","if-domain":["*news.com"]},
     "action":{"type":"css-display-none","selector":".banner"}},
    {"trigger":{"url-filter":".*","if-domain":["shop.com"]},
     "action":{"type":"css-display-none","selector":"#promo"}},
    {"trigger":{"url-filter":".*","resource-type":["document"],"unless-domain":["*friendly.org"]},
     "action":{"type":"css-display-none","selector":".ad-box"}},
    {"trigger":{"url-filter":"\\.js$","load-type":["third-party"],"resource-type":["script"]},
     "action":{"type":"block-cookies"}},
    {"trigger":{"url-filter":"ads","if-domain":["*partner.com"]},
     "action":{"type":"ignore-previous-rules"}},
    {"trigger":{"url-filter":"^http://","unless-top-url":["^https?://bank\\.com/"]},
     "action":{"type":"make-https"}},
    {"trigger":{"url-filter":"pixel","if-top-url":["^https://mail\\."]},"action":{"type":"block"}},
    {"trigger":{"url-filter":"^https?://([^/]+\\.)?cdn\\.net/","load-type":["first-party"]},
     "action":{"type":"block"}},
    {"trigger":{"url-filter":"img[0-9]+\\.png","resource-type":["image"]},"action":{"type":"block"}},
    {"trigger":{"url-filter":".*","load-context":["child-frame"]},"action":{"type":"block"}},
    {"trigger":{"url-filter":"ban+er\\.gif"},"action":{"type":"block"}},
    {"trigger":{"url-filter":"[/.]ad[_-]?tag[/.?]"},"action":{"type":"block"}},
    {"trigger":{"url-filter":"/promo.?.?banner"},"action":{"type":"block"}},
    {"trigger":{"url-filter":"\u0000\u0000"},"action":{"type":"block"}}
  ])";
  std::vector<ContentRule> rules;
  EXPECT_TRUE(compileRuleList(list, 150000, &rules).accepted());
  return rules;
}

// Writes an answer as actions, a bar, then rule numbers, so that one string comparison covers
// everything. Rules 0 and 7 give "block make-https | 0 7"; when rule 6 cancels the earlier ones
// and 7 still applies, the text is "make-https | after 6: 7". A lone bar means that nothing
// applied. EveryRuleInTurn::match builds the same text by itself, so a change here is needed there
// as well.
std::string describe(const ContentMatch& match) {
  std::string text;
  if (match.block) text += "block ";
  if (match.blockCookies) text += "block-cookies ";
  if (match.makeHttps) text += "make-https ";
  for (std::string_view selector : match.selectors()) text += "css" + std::string(selector) + " ";
  text += "|";
  if (match.ignoredBefore) text += " after " + std::to_string(*match.ignoredBefore) + ":";
  for (std::uint32_t rule : match.rules()) text += " " + std::to_string(rule);
  return text;
}

TEST(ContentRuleMatcher, AnswersRequestsAsTheBrowserAppliesTheRules) {
  const ContentRuleMatcher matcher(tableRules());
  struct Case {
    // A std::string, because the last case holds NUL characters that a C string would end at. Its
    // length is given as 16: 14 characters of address and two NULs.
    std::string url;
    std::uint16_t type;
    const char* page;  // "" for a request that is its own page
    const char* expected;
  };
  const Case cases[] = {
      {"https://x.com/ads.js", kScript, "", "block | 0"},
      {"http://x.com/ads.js", kScript, "", "block make-https | 0 7"},
      {"https://x.com/ADS.js", kScript, "", "block | 0"},
      {"https://x.com/Track.gif", kImage, "", "block | 1"},
      {"https://x.com/track.gif", kImage, "", "|"},
      {"https://www.news.com/", kDocument, "", "css.banner css.ad-box | 2 4"},
      {"HTTP://WWW.NEWS.COM", kDocument, "", "make-https css.banner css.ad-box | 2 4 7"},
      {"https://shop.com/", kDocument, "", "css#promo css.ad-box | 3 4"},
      {"https://www.shop.com/", kDocument, "", "css.ad-box | 4"},
      {"https://friendly.org/", kDocument, "", "|"},
      {"https://sub.friendly.org/", kDocument, "", "|"},
      {"https://lib.io/app.js", kScript, "https://site.com/", "block-cookies | 5"},
      {"https://site.com/app.js", kScript, "https://site.com/page", "|"},
      {"http://site.com/app.js", kScript, "https://site.com/", "block-cookies make-https | 5 7"},
      {"https://x.com/ads.js", kScript, "https://www.partner.com/", "| after 6:"},
      {"http://x.com/ads", kDocument, "http://partner.com/", "make-https | after 6: 7"},
      {"http://img.com/a.png", kImage, "https://bank.com/login", "|"},
      {"https://t.com/pixel.gif", kImage, "https://mail.example.com/", "block | 8"},
      {"https://t.com/pixel.gif", kImage, "https://www.example.com/", "|"},
      {"https://cdn.net/lib.js", kScript, "https://cdn.net/", "block | 9"},
      {"https://cdn.net/lib.js", kScript, "https://other.com/", "block-cookies | 5"},
      {"https://x.com/img12.png", kImage, "", "block | 10"},
      {"https://x.com/img12.png", kScript, "", "|"},
      {"http://x.com:8080/ads", kDocument, "", "block css.ad-box | 0 4"},
      {"https://x.com/bannnner.gif", kImage, "", "block | 12"},
      {"https://x.com/baer.gif", kImage, "", "|"},
      {"https://x.com/ad_tag/", kImage, "", "block | 13"},
      {"https://x.com/i.adtag?x", kImage, "", "block | 13"},
      {"https://x.com/ad__tag/", kImage, "", "|"},
      {"https://x.com/tag/ad_", kImage, "", "|"},
      {"https://x.com/promo12banner", kImage, "", "block | 14"},
      {"https://x.com/promobanner", kImage, "", "block | 14"},
      {"https://x.com/promo123banner", kImage, "", "|"},
      {std::string("https://x.com/\0\0", 16), kImage, "", "block | 15"},
  };
  for (const Case& c : cases) {
    ContentRequest request{c.url, c.type, c.page};
    EXPECT_EQ(describe(matcher.match(request)), c.expected)
        << c.url << " as " << c.type << " from " << c.page;
  }
  // The last field puts the request in a child frame. Rule 11 has a filter that fits every
  // address, yet it shows up only here, because its load context asks for such a frame.
  ContentRequest inFrame{"https://x.com/a.png", kImage, "https://y.com/", false};
  EXPECT_EQ(describe(matcher.match(inFrame)), "block | 11");
}

// A list whose rules meet in every way the indexes treat differently (rules that fit every
// address, with ignore-previous-rules and unless-domain among them; patterns found by their
// literal texts, spelt-out alternatives, pieces of every length, case-sensitive twins; domain,
// top-url, party and frame conditions), and requests with the answers the matcher gave before
// its indexes were rebuilt: the answers, in the command's words, must not change.
TEST(ContentRuleMatcher, GivesTheRecordedAnswersForTrickyRequests) {
  const std::filesystem::path fixtures = VANTREL_HOST_FIXTURES;
  const std::optional<std::string> list = readFile(fixtures / "matcher_rules.json");
  ASSERT_TRUE(list);
  std::vector<ContentRule> rules;
  ASSERT_TRUE(compileRuleList(*list, 150000, &rules).accepted());
  const ContentRuleMatcher matcher(std::move(rules));
  std::ifstream answers(fixtures / "matcher_answers.txt");
  std::string line;
  std::size_t checked = 0;
  while (std::getline(answers, line)) {
    // URL TYPE PAGE|- top|child <tab> actions <tab> rules
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // The part before the tab is split at blanks, so an empty page could not be written as
    // nothing: the frame would move into its place. A dash stands for it and is turned back into
    // an empty string below.
    std::istringstream fields(line.substr(0, tab));
    std::string url, type, page, frame;
    fields >> url >> type >> page >> frame;
    const ContentRequest request{url, resourceTypeNamed(type), page == "-" ? "" : page,
                                 frame == "top"};
    const ContentMatch match = matcher.match(request);
    std::string actions;
    auto add = [&actions](std::string_view action) {
      actions += actions.empty() ? "" : " ";
      actions += action;
    };
    if (match.block) add("block");
    if (match.blockCookies) add("block-cookies");
    if (match.makeHttps) add("make-https");
    // Selectors form one action, joined by commas: .a and .b give "css-display-none .a,.b".
    std::string hiding;
    for (std::string_view selector : match.selectors())
      hiding += (hiding.empty() ? "css-display-none " : ",") + std::string(selector);
    if (!hiding.empty()) add(hiding);
    // The ignoring rule's number comes first, with no mark of its own, and the rules that still
    // apply follow. If rule 6 cancels and 7 applies, this reads "rules: 6 7"; if nothing decided,
    // it is "rules:" alone.
    std::string decided = "rules:";
    if (match.ignoredBefore) decided += " " + std::to_string(*match.ignoredBefore);
    for (std::uint32_t rule : match.rules()) decided += " " + std::to_string(rule);
    EXPECT_EQ((actions.empty() ? "none" : actions) + "\t" + decided, line.substr(tab + 1))
        << line.substr(0, tab);
    ++checked;
  }
  // A file that could not be opened yields no lines, and the loop would then pass without checking
  // anything. The count rules that out.
  EXPECT_GT(checked, 50u);
}

// The rules' answer worked out the long way: every rule tried on its own, in order.
class EveryRuleInTurn {
 public:
  explicit EveryRuleInTurn(const std::vector<ContentRule>& rules) : rules_(rules) {
    for (const ContentRule& rule : rules) {
      urls_.push_back(compiled(rule.urlFilter, rule.caseSensitive));
      std::vector<UrlPattern> tops;
      if (rule.condition == ContentRule::Condition::IfTopUrl ||
          rule.condition == ContentRule::Condition::UnlessTopUrl)
        for (const std::string& value : rule.conditionValues)
          tops.push_back(compiled(value, rule.caseSensitive));
      // An entry is added even when the rule has no top-url condition, so that the same index
      // serves rules_, urls_ and topUrls_.
      topUrls_.push_back(std::move(tops));
    }
  }

  // The answer in describe()'s words.
  std::string match(const ContentRequest& request) const {
    const RequestAddress address = RequestAddress::parse(request.url);
    // A request without a page is its own page, so it is first-party and the domain conditions
    // look at its own host.
    const RequestAddress page =
        request.pageUrl.empty() ? address : RequestAddress::parse(request.pageUrl);
    const bool firstParty = address.sameOrigin(page);
    std::optional<std::uint32_t> ignoredBefore;
    std::vector<std::uint32_t> applied;
    for (std::uint32_t i = 0; i < rules_.size(); ++i) {
      const ContentRule& rule = rules_[i];
      // Types, loads and contexts are bit sets; a rule stays in play only if it shares a bit with
      // the request in each of the three.
      if (!(rule.resourceTypes & request.resourceType) ||
          !(rule.loadTypes & (firstParty ? kFirstParty : kThirdParty)) ||
          !(rule.loadContexts & (request.topFrame ? kTopFrame : kChildFrame)))
        continue;
      if (rule.action == ActionType::MakeHttps &&
          (address.text.rfind("http://", 0) != 0 || address.explicitPort))
        continue;
      if (!conditionHolds(i, page) || !urls_[i].matches(address.text)) continue;
      // Forgets the rules gathered so far but not those still to come. A later rule of this kind
      // clears the list again and replaces the number, so only the last one is reported.
      if (rule.action == ActionType::IgnorePreviousRules) {
        ignoredBefore = i;
        applied.clear();
      } else {
        applied.push_back(i);
      }
    }
    std::string actions, selectors, list;
    bool block = false, blockCookies = false, makeHttps = false;
    // Rules were gathered in ascending order, so numbers and selectors come out in list order.
    // Repeated selectors are kept, and the matcher has to give them in the same way.
    for (std::uint32_t i : applied) {
      block |= rules_[i].action == ActionType::Block;
      blockCookies |= rules_[i].action == ActionType::BlockCookies;
      makeHttps |= rules_[i].action == ActionType::MakeHttps;
      if (rules_[i].action == ActionType::CssDisplayNone)
        selectors += "css" + rules_[i].selector + " ";
      list += " " + std::to_string(i);
    }
    if (block) actions += "block ";
    if (blockCookies) actions += "block-cookies ";
    if (makeHttps) actions += "make-https ";
    return actions + selectors + "|" +
           (ignoredBefore ? " after " + std::to_string(*ignoredBefore) + ":" : "") + list;
  }

 private:
  // Conditions are tested against the page and not against the requested address.
  bool conditionHolds(std::uint32_t i, const RequestAddress& page) const {
    const ContentRule& rule = rules_[i];
    bool listed = false;
    switch (rule.condition) {
      case ContentRule::Condition::None:
        return true;
      case ContentRule::Condition::IfDomain:
      case ContentRule::Condition::UnlessDomain:
        for (const std::string& name : rule.conditionValues) {
          const bool subdomains = name[0] == '*';
          const std::string bare = name.substr(subdomains ? 1 : 0);
          listed |= page.host == bare || (subdomains && page.host.size() > bare.size() &&
                                          page.host.ends_with("." + bare));
        }
        // One comparison serves both kinds: an if-condition needs a listed domain, an
        // unless-condition needs none. The top-url cases below end in the same way.
        return listed == (rule.condition == ContentRule::Condition::IfDomain);
      case ContentRule::Condition::IfTopUrl:
      case ContentRule::Condition::UnlessTopUrl:
        // Top-url patterns search the page's whole normalised text, not just its host.
        for (const UrlPattern& top : topUrls_[i]) listed |= top.matches(page.text);
        return listed == (rule.condition == ContentRule::Condition::IfTopUrl);
    }
    return false;
  }

  const std::vector<ContentRule>& rules_;
  std::vector<UrlPattern> urls_;
  std::vector<std::vector<UrlPattern>> topUrls_;
};

// Requests of the generator's vocabulary: now and then on a page whose host (or a subdomain of
// it) some rule names, so that domain conditions are met too.
std::vector<ContentRequest> requestsFor(const std::vector<ContentRule>& rules, std::size_t count) {
  bench::RuleListGenerator generator(11);
  std::vector<std::string> named;
  for (const ContentRule& rule : rules)
    for (const std::string& value : rule.conditionValues)
      if (rule.condition == ContentRule::Condition::IfDomain ||
          rule.condition == ContentRule::Condition::UnlessDomain)
        named.push_back(value.substr(value[0] == '*' ? 1 : 0));
  static constexpr std::uint16_t kTypes[] = {kDocument, kImage, kScript, kStyleSheet, kRaw};
  std::vector<ContentRequest> requests;
  // Type, page kind and frame cycle with periods 5, 3 and 7, which share no factor, so a
  // combination of them comes back only after 105 requests. With i % 3 equal to 0 the request
  // stays its own page.
  for (std::size_t i = 0; i < count; ++i) {
    ContentRequest request;
    request.url = generator.address();
    request.resourceType = kTypes[i % std::size(kTypes)];
    if (i % 3 == 1 && !named.empty())
      request.pageUrl =
          (i % 2 ? "https://www." : "http://") + named[(i * 7919) % named.size()] + "/";
    else if (i % 3 == 2)
      request.pageUrl = generator.pageAddress();
    request.topFrame = i % 7 != 0;
    requests.push_back(std::move(request));
  }
  return requests;
}

// The indexes find every rule that applies and no other: over generated lists and the real ones,
// the matcher gives the answer of trying every rule in turn.
TEST(ContentRuleMatcher, AnswersAsTryingEveryRuleInTurn) {
  // Each list with how many requests it is asked (trying every rule is slow in a sanitized
  // build).
  struct List {
    std::string name, text;
    std::size_t requests;
  };
  std::vector<List> lists = {{"generated", bench::RuleListGenerator(5).list(4000), 400}};
  const std::filesystem::path corpus = VANTREL_CORPUS;
  // The real lists are optional: without that directory only the generated list is compared.
  if (std::filesystem::is_directory(corpus))
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
      if (entry.path().extension() == ".json")
        lists.push_back({entry.path().filename(), readFile(entry.path()).value_or(""), 80});
  for (const auto& [name, text, requests] : lists) {
    std::vector<ContentRule> rules;
    ASSERT_TRUE(compileRuleList(text, 150000, &rules).accepted()) << name;
    // The rules are passed without a move because everyRule refers to the same vector, and
    // requestsFor reads it too.
    const ContentRuleMatcher matcher(rules);
    const EveryRuleInTurn everyRule(rules);
    // The first difference ends the test, and its message holds the list, address, type, page and
    // frame needed to repeat it.
    for (const ContentRequest& request : requestsFor(rules, requests))
      ASSERT_EQ(describe(matcher.match(request)), everyRule.match(request))
          << name << ": " << request.url << " as " << request.resourceType << " from "
          << request.pageUrl << (request.topFrame ? "" : " in a frame");
  }
}

}  // namespace
}  // namespace vantrel
